// The schema as a new database gets it, and each migration applied to a
// database written by an earlier release. The fixtures are built by the
// tests from the older releases' SQL, one version at a time.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/policy/ApplicationProfile.hpp"
#include "core/policy/AppliedProtectionPack.hpp"
#include "daemon/database/DatabaseMigrations.hpp"
#include "daemon/database/PathRuleRecord.hpp"
#include "daemon/database/RecordPersistence.hpp"
#include "daemon/database/SeededPathRuleCatalog.hpp"
#include "daemon/DatabaseTestSupport.hpp"

using namespace pellmark;
using pellmark::testsupport::countRows;
using pellmark::testsupport::TemporaryDirectory;

namespace {

using ColumnsByTable = std::map<std::string, std::vector<std::string>>;

// The expected column names per table, compared as a whole against `columnsOf`, so both the set of
// tables and each column order must match. Columns that migrations add with ALTER TABLE, such as
// `observed_signature_result_data` and `alert_mode`, come last, as they would in an upgraded
// database.
const ColumnsByTable currentColumns = {
    {"application_profiles",
     {"id", "display_name", "icon_data", "identity_tier", "identity_value", "bundle_path", "created_at",
      "updated_at", "first_seen_at", "last_seen_at", "total_event_count", "blocked_count", "allowed_count",
      "observed_signature_result_data"}},
    {"path_rules",
     {"id", "profile_id", "target_path", "target_path_is_regex", "operation", "action", "source", "created_at",
      "updated_at", "identity_tier", "identity_value", "signing_category", "alert_mode"}},
    {"process_identities", {"id", "process_path", "signing_id", "team_id", "signing_id_key", "team_id_key"}},
    {"activity_events",
     {"id", "type", "process_identity_id", "target_path", "pid", "ppid", "uid", "decision", "decision_source_type",
      "decision_source_rule_id", "timestamp"}},
    {"daily_stats",
     {"date", "process_path", "event_type", "blocked_count", "allowed_count", "pending_count", "total_events",
      "updated_at", "pending_allow_count", "pending_deny_count"}},
    {"settings", {"key", "value", "updated_at"}},
    {"applied_protection_packs",
     {"id", "pack_id", "materialized_target_path", "initial_source", "created_at", "updated_at"}},
    {"rule_alert_overrides",
     {"rule_reference_key", "rule_reference_kind", "user_rule_id", "pack_id", "applied_pack_id", "pack_rule_id",
      "system_rule_id", "alert_mode", "created_at", "updated_at"}},
    {"alert_groups",
     {"id", "group_key", "rule_reference_key", "rule_reference_kind", "process_identity_kind",
      "process_identity_value", "target_pattern", "operation", "decision", "first_seen_at", "last_seen_at",
      "repeat_count", "latest_activity_event_id", "created_at", "updated_at"}},
    {"alert_occurrences",
     {"id", "alert_group_id", "first_activity_event_id", "latest_activity_event_id", "first_seen_at", "last_seen_at",
      "repeat_count", "notification_delivered_at", "created_at", "updated_at"}},
    {"alert_suppressions",
     {"id", "scope", "rule_reference_key", "rule_reference_kind", "process_identity_kind", "process_identity_value",
      "created_at", "updated_at"}},
    {"alert_webhook_sinks", {"id", "name", "endpoint_url", "secret", "is_enabled", "created_at", "updated_at"}},
    {"alert_webhook_deliveries",
     {"id", "sink_id", "occurrence_id", "status", "attempts", "next_attempt_at", "last_error", "created_at",
      "updated_at"}},
};

// Lists only explicitly created indexes. `indexesOf` skips rows whose `sql` is NULL, which SQLite
// uses for the automatic indexes behind PRIMARY KEY and UNIQUE constraints.
const std::set<std::string> currentIndexes = {
    "idx_profiles_identity",
    "idx_profiles_bundle_path",
    "idx_path_rules_profile",
    "idx_process_identities_unique_identity",
    "idx_events_timestamp",
    "idx_activity_events_process_identity",
    "idx_activity_events_decision",
    "idx_activity_events_target_path",
    "idx_activity_events_decision_timestamp",
    "idx_daily_stats_date",
    "idx_daily_stats_process",
    "idx_applied_protection_packs_pack_scope",
    "idx_rule_alert_overrides_kind",
    "idx_alert_groups_group_key",
    "idx_alert_occurrences_group_last_seen",
    "idx_alert_suppressions_lookup",
    "idx_alert_webhook_sinks_enabled",
    "idx_alert_webhook_deliveries_lookup",
    "idx_alert_webhook_deliveries_sink_occurrence",
};

// Keyed by table name, so the order of rows in `sqlite_master` does not affect the comparison.
ColumnsByTable columnsOf(SQLite::Database& db) {
    ColumnsByTable tables;
    // The ESCAPE makes the underscore literal, so only names that start with "sqlite_" are
    // excluded, such as `sqlite_sequence`, which the AUTOINCREMENT in `process_identities`
    // creates. The migration bookkeeping table is excluded too.
    SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'table' "
                                "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name != 'schema_migrations'");
    while (names.executeStep()) {
        const std::string table = names.getColumn(0).getString();
        tables[table] = columnNames(db, table);
    }
    return tables;
}

std::set<std::string> indexesOf(SQLite::Database& db) {
    std::set<std::string> indexes;
    // `sql IS NOT NULL` drops the automatic constraint indexes, leaving those made by CREATE
    // INDEX.
    SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
    while (names.executeStep()) indexes.insert(names.getColumn(0).getString());
    return indexes;
}

std::vector<std::string> appliedMigrations(SQLite::Database& db) {
    std::vector<std::string> identifiers;
    // Ordered by rowid, so the list follows the order in which the identifiers were inserted. The
    // fresh-database test compares it to `migrationIdentifiers()` in order.
    SQLite::Statement select(db, "SELECT identifier FROM schema_migrations ORDER BY rowid");
    while (select.executeStep()) identifiers.push_back(select.getColumn(0).getString());
    return identifiers;
}

// Every row of every table, as text.
std::vector<std::string> dump(SQLite::Database& db) {
    std::vector<std::string> rows;
    // Tables come from `columnsOf`, so they are visited in name order and `schema_migrations` rows
    // are not part of the dump.
    for (const auto& [table, columns] : columnsOf(db)) {
        // Sorting by the first column makes the row order the same on every run, so two dumps of
        // unchanged data compare equal.
        SQLite::Statement select(db, "SELECT * FROM " + table + " ORDER BY 1");
        while (select.executeStep()) {
            std::string row = table + ":";
            for (int i = 0; i < select.getColumnCount(); ++i) {
                // NULL is written out explicitly, so a NULL and an empty string produce different
                // text.
                row += select.getColumn(i).isNull() ? "NULL" : select.getColumn(i).getString();
                row += "|";
            }
            rows.push_back(row);
        }
    }
    return rows;
}

// The schema and rows an early release left after its first migration:
// profiles without the observed signature, rules without alert modes,
// activity rows carrying their process themselves, and seeded rules that
// later releases replaced with the system pack.
const char* const releaseV1 = R"(
CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY);
INSERT INTO schema_migrations VALUES ('v1');
CREATE TABLE application_profiles (
    id TEXT NOT NULL PRIMARY KEY, display_name TEXT NOT NULL, icon_data BLOB, identity_tier TEXT NOT NULL,
    identity_value TEXT NOT NULL, bundle_path TEXT, created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL,
    first_seen_at DATETIME, last_seen_at DATETIME, total_event_count INTEGER NOT NULL DEFAULT 0,
    blocked_count INTEGER NOT NULL DEFAULT 0, allowed_count INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX idx_profiles_identity ON application_profiles(identity_tier, identity_value);
CREATE INDEX idx_profiles_bundle_path ON application_profiles(bundle_path);
CREATE TABLE path_rules (
    id TEXT NOT NULL PRIMARY KEY, profile_id TEXT REFERENCES application_profiles(id) ON DELETE CASCADE,
    target_path TEXT NOT NULL, target_path_is_regex BOOLEAN NOT NULL DEFAULT 0,
    operation TEXT NOT NULL DEFAULT 'any', action TEXT NOT NULL, source TEXT NOT NULL DEFAULT 'user',
    created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL, identity_tier TEXT NOT NULL DEFAULT 'path',
    identity_value TEXT NOT NULL DEFAULT '*', signing_category TEXT NOT NULL DEFAULT 'any');
CREATE INDEX idx_path_rules_profile ON path_rules(profile_id);
CREATE TABLE activity_events (
    id TEXT NOT NULL PRIMARY KEY, type TEXT NOT NULL, process_path TEXT NOT NULL, target_path TEXT,
    decision TEXT NOT NULL, timestamp DATETIME NOT NULL);
CREATE TABLE daily_stats (
    date INTEGER NOT NULL, process_path TEXT NOT NULL, event_type TEXT NOT NULL,
    blocked_count INTEGER NOT NULL DEFAULT 0, allowed_count INTEGER NOT NULL DEFAULT 0,
    pending_count INTEGER NOT NULL DEFAULT 0, total_events INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL,
    pending_allow_count INTEGER NOT NULL DEFAULT 0, pending_deny_count INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (date, process_path, event_type));
CREATE INDEX idx_daily_stats_date ON daily_stats(date);
CREATE INDEX idx_daily_stats_process ON daily_stats(process_path);
CREATE TABLE settings (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL, updated_at DATETIME NOT NULL);
INSERT INTO settings VALUES ('maxEvents', '1000', '2024-01-01 00:00:00.000');
INSERT INTO application_profiles (id, display_name, identity_tier, identity_value, created_at, updated_at)
    VALUES ('5EED0000-0000-0000-0000-000000000001', 'Tolvane', 'teamID', 'OLDTEAM',
            '1970-01-01 00:00:00.000', '1970-01-01 00:00:00.000'),
           ('A1A1A1A1-0000-4000-8000-000000000001', 'Editor', 'path', '/usr/bin/vim',
            '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000');
INSERT INTO path_rules (id, profile_id, target_path, action, created_at, updated_at)
    VALUES ('5EED0000-0000-0000-0000-000000000002', '5EED0000-0000-0000-0000-000000000001', '/old/2', 'allow',
            '1970-01-01 00:00:00.000', '1970-01-01 00:00:00.000'),
           ('5EED0000-0000-0000-0000-000000000003', '5EED0000-0000-0000-0000-000000000001', '**', 'allow',
            '1970-01-01 00:00:00.000', '1970-01-01 00:00:00.000'),
           ('5EED0000-0000-0000-0000-00000000000A', '5EED0000-0000-0000-0000-000000000001', '/old/A', 'allow',
            '1970-01-01 00:00:00.000', '1970-01-01 00:00:00.000'),
           ('B2B2B2B2-0000-4000-8000-000000000001', 'A1A1A1A1-0000-4000-8000-000000000001', '/srv/**', 'deny',
            '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000');
INSERT INTO activity_events VALUES ('C3C3C3C3-0000-4000-8000-000000000001', 'AUTH_OPEN', '/usr/bin/vim',
    '/srv/a', 'deny', '2024-01-01 00:00:00.000');
)";

// What each later release added, in order: the step's SQL as that release
// ran it, then its identifier.
const std::pair<const char*, const char*> laterReleases[] = {
    {"ALTER TABLE application_profiles ADD COLUMN observed_signature_result_data BLOB;",
     "v2_add_observed_signature_result"},
    {"", "v3_compact_activity_event_enums"},
    {R"(DROP TABLE activity_events;
CREATE TABLE process_identities (
    id INTEGER PRIMARY KEY AUTOINCREMENT, process_path TEXT NOT NULL, signing_id TEXT, team_id TEXT,
    signing_id_key TEXT NOT NULL, team_id_key TEXT NOT NULL);
CREATE UNIQUE INDEX idx_process_identities_unique_identity
    ON process_identities(process_path, signing_id_key, team_id_key);
CREATE TABLE activity_events (
    id TEXT NOT NULL PRIMARY KEY, type INTEGER NOT NULL,
    process_identity_id INTEGER NOT NULL REFERENCES process_identities(id) ON DELETE RESTRICT,
    target_path TEXT, pid INTEGER, ppid INTEGER, uid INTEGER, decision INTEGER NOT NULL,
    decision_source_type INTEGER NOT NULL DEFAULT 3, decision_source_rule_id TEXT, timestamp DATETIME NOT NULL);
CREATE INDEX idx_events_timestamp ON activity_events(timestamp);
CREATE INDEX idx_activity_events_process_identity ON activity_events(process_identity_id);
CREATE INDEX idx_activity_events_decision ON activity_events(decision);
CREATE INDEX idx_activity_events_target_path ON activity_events(target_path);
CREATE INDEX idx_activity_events_decision_timestamp ON activity_events(decision, timestamp DESC);
INSERT INTO process_identities (process_path, signing_id_key, team_id_key) VALUES ('/usr/bin/vim', '0:', '0:');
INSERT INTO activity_events (id, type, process_identity_id, target_path, decision, timestamp)
    VALUES ('C3C3C3C3-0000-4000-8000-000000000002', 0, 1, '/srv/b', 2, '2024-01-02 00:00:00.000');)",
     "v4_normalize_activity_process_identities"},
    {R"(CREATE TABLE applied_protection_packs (
    id TEXT NOT NULL PRIMARY KEY, pack_id TEXT NOT NULL, materialized_target_path TEXT NOT NULL,
    initial_source TEXT NOT NULL, created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL);
CREATE UNIQUE INDEX idx_applied_protection_packs_pack_scope
    ON applied_protection_packs(pack_id, materialized_target_path);)",
     "v5_add_applied_protection_packs"},
    {"DELETE FROM path_rules WHERE id IN ('5EED0000-0000-0000-0000-000000000002', "
     "'5EED0000-0000-0000-0000-00000000000A');"
     "INSERT INTO applied_protection_packs VALUES ('D4D4D4D4-0000-4000-8000-000000000001', 'apple-system', '/', "
     "'system', '1970-01-01 00:00:00.000', '1970-01-01 00:00:00.000');",
     "v6_apple_system_pack"},
    {R"(ALTER TABLE path_rules ADD COLUMN alert_mode TEXT NOT NULL DEFAULT 'none';
CREATE TABLE rule_alert_overrides (
    rule_reference_key TEXT NOT NULL PRIMARY KEY, rule_reference_kind TEXT NOT NULL, user_rule_id TEXT,
    pack_id TEXT, applied_pack_id TEXT, pack_rule_id TEXT, system_rule_id TEXT, alert_mode TEXT NOT NULL,
    created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL);
CREATE INDEX idx_rule_alert_overrides_kind ON rule_alert_overrides(rule_reference_kind);
CREATE TABLE alert_groups (
    id TEXT NOT NULL PRIMARY KEY, group_key TEXT NOT NULL, rule_reference_key TEXT NOT NULL,
    rule_reference_kind TEXT NOT NULL, process_identity_kind TEXT NOT NULL, process_identity_value TEXT NOT NULL,
    target_pattern TEXT NOT NULL, operation TEXT NOT NULL, decision TEXT NOT NULL, first_seen_at DATETIME NOT NULL,
    last_seen_at DATETIME NOT NULL, repeat_count INTEGER NOT NULL DEFAULT 0, latest_activity_event_id TEXT,
    created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL);
CREATE UNIQUE INDEX idx_alert_groups_group_key ON alert_groups(group_key);
CREATE TABLE alert_occurrences (
    id TEXT NOT NULL PRIMARY KEY, alert_group_id TEXT NOT NULL REFERENCES alert_groups(id) ON DELETE CASCADE,
    first_activity_event_id TEXT, latest_activity_event_id TEXT, first_seen_at DATETIME NOT NULL,
    last_seen_at DATETIME NOT NULL, repeat_count INTEGER NOT NULL DEFAULT 0, notification_delivered_at DATETIME,
    created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL);
CREATE INDEX idx_alert_occurrences_group_last_seen ON alert_occurrences(alert_group_id, last_seen_at);
CREATE TABLE alert_suppressions (
    id TEXT NOT NULL PRIMARY KEY, scope TEXT NOT NULL, rule_reference_key TEXT, rule_reference_kind TEXT,
    process_identity_kind TEXT NOT NULL, process_identity_value TEXT NOT NULL, created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL);
CREATE INDEX idx_alert_suppressions_lookup
    ON alert_suppressions(scope, rule_reference_key, process_identity_kind, process_identity_value);)",
     "v7_sensitive_rule_alerting_schema"},
};

// A database as the release that last ran migration `version` (1 to 7) left it.
void writeRelease(const std::string& path, int version) {
    // Creates the file if it is absent. The tests always pass a fresh path in a new temporary
    // directory.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The V1 script records its own 'v1' identifier, so the loop starts at step 2.
    db.exec(releaseV1);
    // Step k uses entry k - 2, because v1 is not in `laterReleases`. Version 1 runs no entries;
    // version 7 runs all six.
    for (int step = 2; step <= version; ++step) {
        const auto& [sqlText, identifier] = laterReleases[step - 2];
        // Each step's SQL runs before its identifier is recorded, in the same order a release
        // would have applied them.
        db.exec(sqlText);
        // The identifier is bound as a parameter rather than spliced into the SQL text.
        sql::execute(db, "INSERT INTO schema_migrations VALUES (?)", {identifier});
    }
}

// An alert group with one occurrence, delivered to one webhook sink.
void insertAlertChain(SQLite::Database& db) {
    // The alert group that the occurrence hangs off; its timestamps are given as 0.
    db.exec("INSERT INTO alert_groups (id, group_key, rule_reference_key, rule_reference_kind, "
            "process_identity_kind, process_identity_value, target_pattern, operation, decision, first_seen_at, "
            "last_seen_at, created_at, updated_at) VALUES ('G', 'k', 'r', 'user', 'path', '/bin/x', '**', 'read', "
            "'deny', 0, 0, 0, 0)");
    // The occurrence references group 'G'; the cascade tests delete the group and expect this row
    // to go with it.
    db.exec("INSERT INTO alert_occurrences (id, alert_group_id, first_seen_at, last_seen_at, created_at, "
            "updated_at) VALUES ('O', 'G', 0, 0, 0, 0)");
    // A webhook sink, the second parent of the delivery below.
    db.exec("INSERT INTO alert_webhook_sinks (id, name, endpoint_url, secret, created_at, updated_at) "
            "VALUES ('S', 'hook', 'https://example.org/h', 's', 0, 0)");
    // The delivery references both sink 'S' and occurrence 'O', so deleting either parent can be
    // checked to remove it.
    db.exec("INSERT INTO alert_webhook_deliveries (id, sink_id, occurrence_id, status, created_at, updated_at) "
            "VALUES ('D', 'S', 'O', 'pending', 0, 0)");
}

// Opens a direct read-write connection that bypasses the manager, to inspect or hand-edit what the
// migrations left.
SQLite::Database inspect(const std::string& path) { return SQLite::Database(path, SQLite::OPEN_READWRITE); }

} // namespace

TEST(MigrationTests, FreshDatabaseHasEveryTableIndexAndSeed) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    // Running `openDatabase` on a path with no file applies every migration from scratch; the
    // manager it returns is not kept.
    testsupport::openDatabase(path);
    auto db = inspect(path);

    EXPECT_EQ(columnsOf(db), currentColumns);
    EXPECT_EQ(indexesOf(db), currentIndexes);
    // Every known migration is recorded, in the same order as `migrationIdentifiers()`.
    EXPECT_EQ(appliedMigrations(db), std::vector<std::string>(migrationIdentifiers().begin(),
                                                              migrationIdentifiers().end()));

    std::map<std::string, std::string> settings;
    SQLite::Statement select(db, "SELECT key, value FROM settings");
    while (select.executeStep()) settings[select.getColumn(0).getString()] = select.getColumn(1).getString();
    // Values are stored as text: the string setting keeps its quotes and the numeric ones do not.
    EXPECT_EQ(settings, (std::map<std::string, std::string>{{"defaultAction", "\"allow\""},
                                                            {"cacheTtlSeconds", "300"},
                                                            {"maxEvents", "500000"},
                                                            {"maxEventAgeDays", "7"},
                                                            {"maxDatabaseSizeMB", "500"}}));
    // The count at the minimum `updated_at` equals all five rows only if every seeded setting
    // carries the same timestamp.
    EXPECT_EQ(countRows(db, "settings", "updated_at = (SELECT MIN(updated_at) FROM settings)"), 5);

    // The wildcard profile checked below and the Tolvane profile.
    EXPECT_EQ(countRows(db, "application_profiles"), 2);
    EXPECT_EQ(countRows(db, "application_profiles",
                        "id = '00000000-0000-0000-0000-000000000000' AND display_name = 'All Applications' AND "
                        "identity_tier = 'path' AND identity_value = '*' AND bundle_path IS NULL AND "
                        "icon_data IS NULL AND created_at = '1970-01-01 00:00:00.000'"),
              1);
    // `fetchText` finds a value only when the id, name, tier, bundle path and timestamp all match.
    // The value it returns must equal the built-in Tolvane profile's identity.
    EXPECT_EQ(sql::fetchText(db, "SELECT identity_value FROM application_profiles WHERE display_name = 'Tolvane' AND "
                                 "id = '5EED0000-0000-0000-0000-000000000001' AND identity_tier = 'teamID' AND "
                                 "bundle_path = '/opt/tolvane/Tolvane.app' AND updated_at = '1970-01-01 00:00:00.000'"),
              ApplicationProfile::tolvane().identityValue);

    std::vector<std::string> ruleRows;
    // A fixed column list in rowid order, so each row string lines up with the catalog definitions
    // in the order they are inserted.
    SQLite::Statement rules(db, "SELECT id, profile_id, target_path, target_path_is_regex, operation, action, source, "
                                "identity_tier, identity_value, signing_category, alert_mode, created_at, updated_at "
                                "FROM path_rules ORDER BY rowid");
    while (rules.executeStep()) {
        std::string row;
        // Every column is read as text, so booleans appear as "0" and "1".
        for (int i = 0; i < rules.getColumnCount(); ++i) row += rules.getColumn(i).getString() + "|";
        ruleRows.push_back(row);
    }
    std::vector<std::string> expectedRules;
    for (const auto& rule : SeededPathRuleCatalog::definitions()) {
        // Each seeded rule is expected to belong to the Tolvane profile: non-regex, allow, system
        // source, teamID tier, any signing category, no alert mode and epoch timestamps.
        expectedRules.push_back(rule.id + "|5EED0000-0000-0000-0000-000000000001|" + rule.targetPath + "|0|" +
                                std::string(rawValue(rule.operation)) + "|allow|system|teamID|" +
                                ApplicationProfile::tolvane().identityValue +
                                "|any|none|1970-01-01 00:00:00.000|1970-01-01 00:00:00.000|");
    }
    EXPECT_EQ(ruleRows, expectedRules);
    // The stored rows must also decode into domain rules with glob patterns, allow action, system
    // source and the Tolvane profile.
    for (const auto& row : records::fetchAll<PathRuleRecord>(db)) {
        const auto rule = row.toPathRule();
        // A failed decode prints the row id, so the failing seed can be identified.
        ASSERT_TRUE(rule) << row.id;
        EXPECT_EQ(rule->targetPattern.kind(), PathPattern::Kind::glob);
        EXPECT_EQ(rule->action, Decision::allow());
        EXPECT_EQ(rule->source, RuleSource::system);
        EXPECT_EQ(rule->profileID, ApplicationProfile::tolvane().id);
    }
    // `_` in LIKE matches exactly one character, so this counts seed-style ids whose last digit is
    // anything other than 3, 4 or F. Zero means the legacy ids, such as the 2 and A rows in the V1
    // fixture, are never seeded.
    EXPECT_EQ(countRows(db, "path_rules", "id LIKE '5EED0000-0000-0000-0000-00000000000_' AND id NOT IN ("
                                          "'5EED0000-0000-0000-0000-000000000003', "
                                          "'5EED0000-0000-0000-0000-000000000004', "
                                          "'5EED0000-0000-0000-0000-00000000000F')"),
              0);

    // The pack's id is a name-based UUID derived from the pack id and target path, so it can be
    // computed here and compared exactly.
    EXPECT_EQ(sql::fetchText(db, "SELECT id FROM applied_protection_packs WHERE pack_id = 'apple-system' AND "
                                 "materialized_target_path = '/' AND initial_source = 'system' AND "
                                 "created_at = '1970-01-01 00:00:00.000'"),
              AppliedProtectionPack::nameBasedID("apple-system", "/").uuidString());
    // The system pack is the only applied pack in a new database.
    EXPECT_EQ(countRows(db, "applied_protection_packs"), 1);
}

TEST(MigrationTests, UpToDateDatabaseIsLeftAlone) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    testsupport::openDatabase(path);
    std::vector<std::string> before;
    {
        auto db = inspect(path);
        before = dump(db);
    }
    // A second open finds every migration recorded and must change no row of any table.
    testsupport::openDatabase(path);
    auto db = inspect(path);
    EXPECT_EQ(dump(db), before);
}

TEST(MigrationTests, EveryReleaseIsBroughtToTheCurrentSchema) {
    // One fresh fixture per release, so a step left over from one version cannot affect the next.
    for (int version = 1; version <= 7; ++version) {
        // Labels each failure with the release being upgraded.
        SCOPED_TRACE("release at migration " + std::to_string(version));
        TemporaryDirectory folder;
        const std::string path = folder.file("pellmark.db");
        // Writes the old release's schema and rows, then lets `openDatabase` apply the migrations
        // that release had not run.
        writeRelease(path, version);
        testsupport::openDatabase(path);
        auto db = inspect(path);

        // Whatever version the fixture starts from, migration must reach exactly the new-database
        // schema and indexes.
        EXPECT_EQ(columnsOf(db), currentColumns);
        EXPECT_EQ(indexesOf(db), currentIndexes);
        // `writeRelease` records at most seven identifiers (v1 to v7), so the eighth always comes
        // from `openDatabase`, whatever the starting point.
        EXPECT_EQ(appliedMigrations(db).size(), 8u);
        // Seeds come with the first migration only: the old release's rows
        // stay as they were.
        EXPECT_EQ(sql::fetchText(db, "SELECT value FROM settings WHERE key = 'maxEvents'"), "1000");
        // Only the release's own setting: the five defaults from a new database are not added when
        // the first migration is already recorded.
        EXPECT_EQ(countRows(db, "settings"), 1);
        // The profile keeps the identity the old release stored instead of taking the built-in
        // one.
        EXPECT_EQ(sql::fetchText(db, "SELECT identity_value FROM application_profiles WHERE display_name = 'Tolvane'"),
                  "OLDTEAM");
        // The user rule survives unchanged and has `alert_mode` 'none', from the column default
        // whether the fixture or a migration added it.
        EXPECT_EQ(countRows(db, "path_rules",
                            "id = 'B2B2B2B2-0000-4000-8000-000000000001' AND alert_mode = 'none' AND action = 'deny'"),
                  1);
        // The legacy seeded rules are gone, the kept one stays.
        EXPECT_EQ(countRows(db, "path_rules"), 2);
        // Exactly one system pack, whether the fixture inserted it (version 6 and up) or a
        // migration did.
        EXPECT_EQ(countRows(db, "applied_protection_packs", "pack_id = 'apple-system'"), 1);
        // Activity of the old shape is discarded; the new shape is kept.
        EXPECT_EQ(countRows(db, "activity_events"), version >= 4 ? 1 : 0);
        // Both V1 profiles survive every upgrade.
        EXPECT_EQ(countRows(db, "application_profiles"), 2);
    }
}

TEST(MigrationTests, ConditionalStepsAcceptTheNewerShape) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    {
        // The observed-signature column and the alert modes exist already
        // though only the first migration is recorded.
        writeRelease(path, 1);
        auto db = inspect(path);
        // The column already exists without its migration being recorded, so the migration step
        // must not try to add it again.
        db.exec("ALTER TABLE application_profiles ADD COLUMN observed_signature_result_data BLOB");
        // The default here is 'notify', unlike the schema's 'none', so an overwrite by the
        // migration would be visible.
        db.exec("ALTER TABLE path_rules ADD COLUMN alert_mode TEXT NOT NULL DEFAULT 'notify'");
        // Sets the same blob on both profiles, so the check below can show that the data survived.
        db.exec("UPDATE application_profiles SET observed_signature_result_data = x'7B7D'");
    }
    testsupport::openDatabase(path);
    auto db = inspect(path);
    EXPECT_EQ(columnsOf(db), currentColumns);
    // Both profiles keep the blob: the step recognised the existing column and left its data
    // alone.
    EXPECT_EQ(countRows(db, "application_profiles", "observed_signature_result_data = x'7B7D'"), 2);
    // Both remaining rules keep 'notify', so the alert-mode step did not reset values that already
    // existed.
    EXPECT_EQ(countRows(db, "path_rules", "alert_mode = 'notify'"), 2);
}

TEST(MigrationTests, SystemPackAlreadyRecordedUnderAnotherIdentifierIsKept) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    // At version 5 the packs table exists but holds no system pack yet.
    writeRelease(path, 5);
    {
        auto db = inspect(path);
        // A system pack for the same pack id and path, but with a different id and source.
        db.exec("INSERT INTO applied_protection_packs VALUES ('E5E5E5E5-0000-4000-8000-000000000001', "
                "'apple-system', '/', 'setup', '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')");
    }
    // The unique index on pack id and target path rules out a second row for '/', so the
    // system-pack step has to leave this row as the only one.
    testsupport::openDatabase(path);
    auto db = inspect(path);
    // `fetchText` reads one value, and the concatenation checks the surviving row's id and source
    // together.
    EXPECT_EQ(sql::fetchText(db, "SELECT id || initial_source FROM applied_protection_packs"),
              "E5E5E5E5-0000-4000-8000-000000000001setup");
}

TEST(MigrationTests, FirstMigrationKeepsExistingSettings) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    {
        // A bare file with only a settings table and no migration records, so the first migration
        // runs against a table that already exists.
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE settings (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL, "
                "updated_at DATETIME NOT NULL)");
        db.exec("INSERT INTO settings VALUES ('maxEvents', '1000', '2024-01-01 00:00:00.000')");
    }
    testsupport::openDatabase(path);
    auto db = inspect(path);
    // The existing row keeps its value and timestamp; the seeding does not overwrite it.
    EXPECT_EQ(countRows(db, "settings", "key = 'maxEvents' AND value = '1000' AND "
                                        "updated_at = '2024-01-01 00:00:00.000'"),
              1);
    // The one existing row plus the four defaults the file lacked: 1 + 4 = 5.
    EXPECT_EQ(countRows(db, "settings"), 5);
}

TEST(MigrationTests, ReferencesCascadeAndRestrictOnEveryConnection) {
    TemporaryDirectory folder;
    auto manager = testsupport::openDatabase(folder.file("pellmark.db"));
    // Foreign keys are checked on the read connection, and below on the write connection too.
    EXPECT_EQ(manager->read([](SQLite::Database& db) { return sql::fetchInteger(db, "PRAGMA foreign_keys"); }), 1);
    manager->write([](SQLite::Database& db) {
        EXPECT_EQ(sql::fetchInteger(db, "PRAGMA foreign_keys"), 1);
        insertAlertChain(db);
        // Records an activity for "/usr/bin/vim", which links it to a process identity.
        testsupport::insertActivity(db, Date::fromUnix(0), 1, "/usr/bin/vim");
    });

    manager->write([](SQLite::Database& db) {
        // Deleting the Tolvane profile cascades to its rules. In a new database every rule is a
        // Tolvane seed, so no rules remain.
        db.exec("DELETE FROM application_profiles WHERE id = '5EED0000-0000-0000-0000-000000000001'");
    });
    manager->read([](SQLite::Database& db) { EXPECT_EQ(countRows(db, "path_rules"), 0); });

    // Deleting the group cascades to its occurrence, and from the occurrence to its delivery.
    manager->write([](SQLite::Database& db) { db.exec("DELETE FROM alert_groups"); });
    manager->read([](SQLite::Database& db) {
        EXPECT_EQ(countRows(db, "alert_occurrences"), 0);
        EXPECT_EQ(countRows(db, "alert_webhook_deliveries"), 0);
    });

    // The activity row restricts deleting its process identity. The manager surfaces the
    // constraint failure as `DatabaseError`.
    EXPECT_THROW(manager->write([](SQLite::Database& db) { db.exec("DELETE FROM process_identities"); }),
                 DatabaseError);
    // The identity is still there, so the failed write changed nothing.
    manager->read([](SQLite::Database& db) { EXPECT_EQ(countRows(db, "process_identities"), 1); });
}

TEST(MigrationTests, DeletingASinkDeletesItsDeliveries) {
    // A default-constructed manager; the alert-chain inserts below succeed on it, so its schema
    // has the alert tables.
    DatabaseManager manager;
    manager.write([](SQLite::Database& db) {
        insertAlertChain(db);
        // Deleting the sink removes its delivery but not the occurrence the delivery pointed to.
        db.exec("DELETE FROM alert_webhook_sinks");
        EXPECT_EQ(countRows(db, "alert_webhook_deliveries"), 0);
        EXPECT_EQ(countRows(db, "alert_occurrences"), 1);
    });
}
