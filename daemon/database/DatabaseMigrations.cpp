/*
 * Defines the schema history as an ordered table of steps and runs it through one Migrator built
 * once per process. Each step is a plain function on the connection, paired with its identifier in
 * that table. migrationIdentifiers and runMigrations both read the same table, so their names and
 * order cannot drift apart. The conditional steps inspect the existing columns or tables first, so
 * a database already in the newer shape passes through unchanged. runMigrations turns the
 * Migrator's failures into DatabaseError::migrationFailed.
 */
#include "daemon/database/DatabaseMigrations.hpp"

#include <algorithm>
#include <array>

#include "foundation/coding/Date.hpp"
#include "core/policy/ApplicationProfile.hpp"
#include "core/policy/AppliedProtectionPack.hpp"
#include "daemon/database/AppliedProtectionPackRecord.hpp"
#include "daemon/database/DatabaseDate.hpp"
#include "daemon/database/DatabaseError.hpp"
#include "daemon/database/DatabaseFailure.hpp"
#include "daemon/database/Migrator.hpp"
#include "daemon/database/RecordPersistence.hpp"
#include "daemon/database/SchemaTables.hpp"
#include "daemon/database/SeededPathRuleCatalog.hpp"
#include "daemon/database/Sql.hpp"

namespace pellmark {

namespace {

// A missing table yields no column names, so the answer is false.
bool hasColumn(SQLite::Database& db, std::string_view table, std::string_view column) {
    const auto names = columnNames(db, table);
    return std::find(names.begin(), names.end(), column) != names.end();
}

// INSERT OR IGNORE keeps any value already stored. Values are JSON texts, which is why the string
// setting is quoted inside the SQL literal and the numbers are not. All five rows take the same
// current time.
void seedSettings(SQLite::Database& db) {
    const Date now = Date::now();
    sql::execute(db,
                 "    INSERT OR IGNORE INTO settings (key, value, updated_at) VALUES\n"
                 "    ('defaultAction', '\"allow\"', ?),\n"
                 "    ('cacheTtlSeconds', '300', ?),\n"
                 "    ('maxEvents', '500000', ?),\n"
                 "    ('maxEventAgeDays', '7', ?),\n"
                 "    ('maxDatabaseSizeMB', '500', ?)",
                 {now, now, now, now, now});
}

// Both profiles are inserted with OR IGNORE on their id and fixed epoch timestamps; only the
// second one has a bundle path.
void seedProfiles(SQLite::Database& db) {
    const ApplicationProfile& global = ApplicationProfile::globalProfile();
    sql::execute(db,
                 "    INSERT OR IGNORE INTO application_profiles\n"
                 "    (id, display_name, icon_data, identity_tier, identity_value, bundle_path, created_at, "
                 "updated_at)\n"
                 "    VALUES (?, ?, NULL, ?, ?, NULL, ?, ?)",
                 {global.id, global.displayName, rawValue(global.identityTier), global.identityValue,
                  DatabaseDate::epoch, DatabaseDate::epoch});
    const ApplicationProfile& product = ApplicationProfile::tolvane();
    sql::execute(db,
                 "    INSERT OR IGNORE INTO application_profiles\n"
                 "    (id, display_name, icon_data, identity_tier, identity_value, bundle_path, created_at, "
                 "updated_at)\n"
                 "    VALUES (?, ?, NULL, ?, ?, ?, ?, ?)",
                 {product.id, product.displayName, rawValue(product.identityTier), product.identityValue,
                  // Where the desktop application is installed.
                  "/opt/tolvane/Tolvane.app", DatabaseDate::epoch, DatabaseDate::epoch});
}

// Every catalog rule is stored as a literal path (not a regex) with alert_mode "none". v1 writes
// alert_mode, so the table created in the same step must already have that column; migrateV7 adds
// it only to older tables.
void seedPathRules(SQLite::Database& db) {
    for (const auto& rule : SeededPathRuleCatalog::definitions()) {
        sql::execute(db,
                     "    INSERT OR IGNORE INTO path_rules\n"
                     "    (id, profile_id, target_path, target_path_is_regex, operation, action, source,\n"
                     "     identity_tier, identity_value, signing_category, alert_mode, created_at, updated_at)\n"
                     "    VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {rule.id, rule.profileID, rule.targetPath, rawValue(rule.operation), rule.action.stringValue(),
                      rawValue(rule.source), rawValue(rule.identityTier), rule.identityValue,
                      rawValue(rule.signingCategory), "none", DatabaseDate::epoch, DatabaseDate::epoch});
    }
}

// Shared by v1 and v4, so both build the same activity tables.
void createActivityTables(SQLite::Database& db) {
    SchemaTables::createProcessIdentities(db);
    SchemaTables::createActivityEvents(db);
}

void migrateV1(SQLite::Database& db) {
    SchemaTables::createApplicationProfiles(db);
    SchemaTables::createPathRules(db);
    createActivityTables(db);
    SchemaTables::createDailyStats(db);
    SchemaTables::createSettings(db);
    seedSettings(db);
    seedProfiles(db);
    seedPathRules(db);
}

// Checked first because SQLite rejects adding a column that already exists, and a table created by
// v1 may already have it.
void migrateV2(SQLite::Database& db) {
    if (hasColumn(db, "application_profiles", "observed_signature_result_data")) return;
    db.exec("ALTER TABLE application_profiles ADD COLUMN observed_signature_result_data BLOB");
}

// The process_identity_id column marks the current shape. Without it, both tables are dropped and
// recreated, and their rows are lost.
void migrateV4(SQLite::Database& db) {
    // Releases before shared process identities kept the process in every
    // activity row; that history is discarded rather than converted.
    if (hasColumn(db, "activity_events", "process_identity_id")) return;
    db.exec("DROP TABLE IF EXISTS activity_events");
    db.exec("DROP TABLE IF EXISTS process_identities");
    createActivityTables(db);
}

void migrateV6(SQLite::Database& db) {
    // Skipped when path_rules does not exist. Each of the eleven suffixes is appended to one fixed
    // prefix, with one placeholder per identifier, so the deletion binds eleven values.
    if (sql::fetchInteger(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {"path_rules"})) {
        // Seeded rules of earlier releases, now covered by the system pack.
        sql::Arguments legacy;
        std::string placeholders;
        for (const char* digit : {"2", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E"}) {
            legacy.emplace_back(std::string("5EED0000-0000-0000-0000-00000000000") + digit);
            placeholders += placeholders.empty() ? "?" : ", ?";
        }
        sql::execute(db, "DELETE FROM path_rules WHERE id IN (" + placeholders + ")", legacy);
    }
    const auto pack = AppliedProtectionPack::make(std::nullopt, "apple-system", "/", AppliedProtectionPackSource::system,
                                                  DatabaseDate::epoch, DatabaseDate::epoch);
    // Inserted with ConflictResolution::ignore, so an existing row with the same key is left as it
    // is.
    records::insert(db, AppliedProtectionPackRecord::from(pack), ConflictResolution::ignore);
}

void migrateV7(SQLite::Database& db) {
    // The NOT NULL column gets a default, so existing rows receive "none".
    if (!hasColumn(db, "path_rules", "alert_mode")) {
        db.exec("ALTER TABLE path_rules ADD COLUMN alert_mode TEXT NOT NULL DEFAULT 'none'");
    }
    SchemaTables::createRuleAlertOverrides(db);
    SchemaTables::createAlertGroups(db);
    SchemaTables::createAlertOccurrences(db);
    SchemaTables::createAlertSuppressions(db);
}

void migrateV8(SQLite::Database& db) {
    SchemaTables::createAlertWebhookSinks(db);
    SchemaTables::createAlertWebhookDeliveries(db);
}

void nothing(SQLite::Database&) {}

// A plain function pointer keeps the step table constexpr.
struct Step {
    std::string_view identifier;
    void (*body)(SQLite::Database&);
};

// Registration order is application order. The bookkeeping table keys on these texts, so renaming
// an entry would make an applied step look new.
constexpr std::array<Step, 8> steps = {{
    {"v1", migrateV1},
    {"v2_add_observed_signature_result", migrateV2},
    // Empty: registered so that its identifier is recorded.
    {"v3_compact_activity_event_enums", nothing},
    {"v4_normalize_activity_process_identities", migrateV4},
    {"v5_add_applied_protection_packs", SchemaTables::createAppliedProtectionPacks},
    {"v6_apple_system_pack", migrateV6},
    {"v7_sensitive_rule_alerting_schema", migrateV7},
    {"v8_alert_webhook_sink_schema", migrateV8},
}};

} // namespace

// Built once on the first call; initialising a static local is thread-safe in C++.
const std::vector<std::string_view>& migrationIdentifiers() {
    static const std::vector<std::string_view> identifiers = [] {
        std::vector<std::string_view> list;
        for (const Step& step : steps) list.push_back(step.identifier);
        return list;
    }();
    return identifiers;
}

// The Migrator is registered once and reused on every open. MigrationFailure keeps the step's
// identifier. NewerSchemaError passes unchanged, so the manager neither quarantines nor retries
// it. Any other exception is reported under the name "unknown", with its SQLite code when it has
// one.
void runMigrations(DatabaseWriter& writer) {
    static const Migrator migrator = [] {
        Migrator m;
        for (const Step& step : steps) m.registerMigration(std::string(step.identifier), step.body);
        return m;
    }();
    try {
        migrator.migrate(writer);
    } catch (const MigrationFailure& failure) {
        throw DatabaseError::migrationFailed(failure.name, describeFailure(failure.underlying),
                                             sqliteResultCode(failure.underlying));
    } catch (const NewerSchemaError&) {
        throw;
    } catch (...) {
        const auto error = std::current_exception();
        throw DatabaseError::migrationFailed("unknown", describeFailure(error), sqliteResultCode(error));
    }
}

// Ordering by cid gives declaration order. A missing table yields no rows and an empty list.
std::vector<std::string> columnNames(SQLite::Database& db, std::string_view table) {
    // pragma_table_info takes the table name as a bound argument.
    SQLite::Statement info = sql::prepare(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid", {table});
    std::vector<std::string> names;
    while (info.executeStep()) names.push_back(info.getColumn(0).getString());
    return names;
}

} // namespace pellmark
