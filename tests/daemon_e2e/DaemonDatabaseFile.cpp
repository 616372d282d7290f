/*
 * Gives the end-to-end tests their own reads and writes of the daemon's SQLite file. Each query
 * method opens a fresh read-write connection through connect, runs its statement and lets the
 * connection close on return, so no handle stays open between calls. Rules, webhook sinks and
 * suppressions go in as raw INSERTs with a new random UUID as id and both timestamps from SQLite's
 * strftime of 'now'. create and insertActivity instead go through the daemon's own DatabaseManager
 * and ActivityRepository. Reads copy each result row into the plain Stored* structs declared in
 * the header.
 */
#include "daemon_e2e/DaemonDatabaseFile.hpp"

#include <filesystem>

#include <SQLiteCpp/Database.h>

#include "daemon/database/ActivityRepository.hpp"
#include "daemon/database/DatabaseLocation.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/Sql.hpp"
#include "foundation/coding/UUID.hpp"

namespace pellmark::testing {

namespace {

// Opened without OPEN_CREATE, so the file must already exist, made by create or by a started
// daemon; on a missing file the SQLiteCpp constructor throws.
SQLite::Database connect(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    // The daemon may be writing: wait for its transaction, generously.
    db.setBusyTimeout(30000);
    return db;
}

// Turns SQL NULL into no value, so an event stored without a rule id reads back as absent rather
// than as text.
std::optional<std::string> optionalText(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return column.getString();
}

} // namespace

// The path is resolved once here through DatabaseLocation; every later call reuses it.
DaemonDatabaseFile::DaemonDatabaseFile(const std::string& root)
    : path_(DatabaseLocation::databasePath(root.c_str())) {}

// The manager is built and dropped at once; only what its construction does to the file matters.
void DaemonDatabaseFile::create() const { DatabaseManager manager(path_); }

void DaemonDatabaseFile::insertActivity(const std::vector<ActivityEvent>& events) const {
    // The manager lives only for this one insertBatch and is released when the statement ends.
    ActivityRepository(std::make_shared<DatabaseManager>(path_)).insertBatch(events);
}

std::string DaemonDatabaseFile::insertDenyRule(const std::string& target) const {
    return insertRule(target, "deny", "*");
}

std::string DaemonDatabaseFile::insertDeferredDenyRule(const std::string& target) const {
    return insertRule(target, "deferred:deny", "*");
}

std::string DaemonDatabaseFile::insertAllowRule(const std::string& target, const std::string& processPath) const {
    return insertRule(target, "allow", processPath);
}

std::string DaemonDatabaseFile::insertAlertingDenyRule(const std::string& target) const {
    return insertRule(target, "deny", "*", "notify");
}

std::string DaemonDatabaseFile::insertRule(const std::string& target, const std::string& action,
                                           const std::string& processPath, const std::string& alertMode) const {
    // Generated here and returned, so a test can compare it with decision_source_rule_id on the
    // activity the rule decided.
    const std::string id = UUID::random().uuidString();
    // A new connection per rule: several inserts in a row each wait on the daemon's lock on their
    // own.
    auto db = connect(path_);
    // Every other column keeps its default: any operation, any signer, no
    // profile. The identity tier is "path" by default; its value "*" is
    // every process.
    sql::execute(db,
                 "INSERT INTO path_rules (id, target_path, action, identity_value, alert_mode, created_at, updated_at) "
                 "VALUES (?, ?, ?, ?, ?, strftime('%Y-%m-%d %H:%M:%f', 'now'), "
                 "strftime('%Y-%m-%d %H:%M:%f', 'now'))",
                 {id, target, action, processPath, alertMode});
    return id;
}

void DaemonDatabaseFile::insertWebhookSink(const std::string& endpointURL, const std::string& secret) const {
    auto db = connect(path_);
    // Always enabled and always named 'test receiver'; only the endpoint and secret vary.
    sql::execute(db,
                 "INSERT INTO alert_webhook_sinks (id, name, endpoint_url, secret, is_enabled, created_at, updated_at) "
                 "VALUES (?, 'test receiver', ?, ?, 1, strftime('%Y-%m-%d %H:%M:%f', 'now'), "
                 "strftime('%Y-%m-%d %H:%M:%f', 'now'))",
                 {UUID::random().uuidString(), endpointURL, secret});
}

void DaemonDatabaseFile::suppressAlertsOf(const std::string& identityKind, const std::string& identityValue) const {
    auto db = connect(path_);
    // The scope is fixed to 'global_process', so the suppression names a process identity and no
    // single rule.
    sql::execute(db,
                 "INSERT INTO alert_suppressions (id, scope, process_identity_kind, process_identity_value, "
                 "created_at, updated_at) VALUES (?, 'global_process', ?, ?, strftime('%Y-%m-%d %H:%M:%f', 'now'), "
                 "strftime('%Y-%m-%d %H:%M:%f', 'now'))",
                 {UUID::random().uuidString(), identityKind, identityValue});
}

std::vector<StoredAlertGroup> DaemonDatabaseFile::alertGroups() const {
    auto db = connect(path_);
    // The LEFT JOIN keeps a group that has no occurrences, giving COUNT 0, and COALESCE turns the
    // NULL that SUM yields over no rows into 0. A group with two occurrences of repeat_count 2 and
    // 3 reads as occurrences 2, repeats 5. Rows come oldest first by first_seen_at.
    SQLite::Statement query(db, "SELECT g.id, g.process_identity_kind, g.process_identity_value, COUNT(o.id), "
                                "COALESCE(SUM(o.repeat_count), 0) FROM alert_groups g "
                                "LEFT JOIN alert_occurrences o ON o.alert_group_id = g.id GROUP BY g.id "
                                "ORDER BY g.first_seen_at");
    std::vector<StoredAlertGroup> rows;
    while (query.executeStep()) {
        rows.push_back({.id = query.getColumn(0).getString(),
                        .identityKind = query.getColumn(1).getString(),
                        .identityValue = query.getColumn(2).getString(),
                        .occurrences = query.getColumn(3).getInt64(),
                        .repeats = query.getColumn(4).getInt64()});
    }
    return rows;
}

std::vector<StoredWebhookDelivery> DaemonDatabaseFile::webhookDeliveries() const {
    auto db = connect(path_);
    SQLite::Statement query(db, "SELECT id, occurrence_id, status, attempts FROM alert_webhook_deliveries "
                                "ORDER BY created_at");
    std::vector<StoredWebhookDelivery> rows;
    while (query.executeStep()) {
        rows.push_back({.id = query.getColumn(0).getString(),
                        .occurrenceId = query.getColumn(1).getString(),
                        .status = query.getColumn(2).getString(),
                        .attempts = query.getColumn(3).getInt64()});
    }
    return rows;
}

std::vector<StoredActivity> DaemonDatabaseFile::activity() const {
    auto db = connect(path_);
    // Both paths are cast to BLOB so getString returns the stored bytes unchanged, including names
    // that are not valid UTF-8. The inner join leaves out any event whose process identity row is
    // missing; rows come in timestamp order.
    SQLite::Statement query(db, "SELECT CAST(e.target_path AS BLOB), CAST(p.process_path AS BLOB), e.decision, "
                                "e.decision_source_type, e.decision_source_rule_id FROM activity_events e "
                                "JOIN process_identities p ON p.id = e.process_identity_id ORDER BY e.timestamp");
    std::vector<StoredActivity> rows;
    while (query.executeStep()) {
        rows.push_back({.targetPath = query.getColumn(0).getString(),
                        .processPath = query.getColumn(1).getString(),
                        .decision = query.getColumn(2).getInt64(),
                        .decisionSourceType = query.getColumn(3).getInt64(),
                        .ruleId = optionalText(query.getColumn(4))});
    }
    return rows;
}

std::optional<StoredActivity> DaemonDatabaseFile::firstActivity(const std::string& processPath,
                                                                const std::string& targetPath) const {
    // Reads every row and scans them in order, so "first" is the earliest timestamp; both paths
    // must match byte for byte.
    for (auto& row : activity()) {
        if (row.processPath == processPath && row.targetPath == targetPath) return row;
    }
    return std::nullopt;
}

std::int64_t DaemonDatabaseFile::activityCountUnder(const std::string& prefix) const {
    auto db = connect(path_);
    // Compares the leading prefix.size() characters with the prefix, so with "/g/stream-" (10
    // characters) only targets starting with exactly those 10 count; unlike LIKE, no character in
    // the prefix acts as a wildcard. -1 stands for no integer returned, which no real count
    // equals.
    return sql::fetchInteger(db, "SELECT COUNT(*) FROM activity_events WHERE substr(target_path, 1, ?) = ?",
                             {static_cast<long long>(prefix.size()), prefix})
        .value_or(-1);
}

std::int64_t DaemonDatabaseFile::countRows(const std::string& table, const std::string& where) const {
    auto db = connect(path_);
    // Same -1 convention as activityCountUnder when no integer comes back.
    return sql::fetchInteger(db, "SELECT COUNT(*) FROM " + table + " WHERE " + where).value_or(-1);
}

std::optional<StoredCounts> DaemonDatabaseFile::dailyOpenCounts(const std::string& processPath) const {
    auto db = connect(path_);
    // Summed over the days: a test that runs past midnight has two rows.
    SQLite::Statement query(db, "SELECT SUM(blocked_count), SUM(allowed_count), SUM(total_events) FROM daily_stats "
                                "WHERE process_path = ? AND event_type = 'AUTH_OPEN'");
    query.bind(1, processPath);
    // SUM over no matching rows yields one row of NULLs, so a NULL first column means no open of
    // this process was counted yet.
    if (!query.executeStep() || query.getColumn(0).isNull()) return std::nullopt;
    return StoredCounts{query.getColumn(0).getInt64(), query.getColumn(1).getInt64(), query.getColumn(2).getInt64()};
}

std::vector<StoredProfile> DaemonDatabaseFile::profiles() const {
    auto db = connect(path_);
    // No ORDER BY: callers must not rely on the order of profiles.
    SQLite::Statement query(db, "SELECT identity_tier, identity_value, blocked_count, allowed_count, "
                                "total_event_count FROM application_profiles");
    std::vector<StoredProfile> rows;
    while (query.executeStep()) {
        rows.push_back({.identityTier = query.getColumn(0).getString(),
                        .identityValue = query.getColumn(1).getString(),
                        .counts = {query.getColumn(2).getInt64(), query.getColumn(3).getInt64(),
                                   query.getColumn(4).getInt64()}});
    }
    return rows;
}

std::vector<std::string> DaemonDatabaseFile::quarantinedFiles() const {
    std::vector<std::string> found;
    // Scans the folder that holds the database file and returns bare file names, not paths;
    // directory_iterator throws if that folder does not exist.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.find(".quarantined.") != std::string::npos) found.push_back(name);
    }
    return found;
}

} // namespace pellmark::testing
