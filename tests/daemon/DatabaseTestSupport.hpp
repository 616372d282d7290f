// Real database files for the persistence tests: a private temporary
// folder, managers that never sleep in real time, and small helpers to put
// rows in and look at them with a connection of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "foundation/coding/UUID.hpp"
#include "support/TemporaryDirectory.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/Sql.hpp"

namespace pellmark::testsupport {

using TemporaryDirectory = pellmark::testing::TemporaryDirectory;

// Options whose retries record their waits instead of sleeping.
inline DatabaseManager::Options quietOptions(std::vector<std::chrono::milliseconds>* sleeps = nullptr) {
    DatabaseManager::Options options;
    options.sleep = [sleeps](std::chrono::milliseconds delay) {
        if (sleeps) sleeps->push_back(delay);
    };
    return options;
}

inline std::shared_ptr<DatabaseManager> openDatabase(const std::string& path,
                                                     DatabaseManager::Options options = quietOptions()) {
    return std::make_shared<DatabaseManager>(path, std::move(options));
}

inline unsigned fileMode(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

inline std::int64_t countRows(SQLite::Database& db, const std::string& table, const std::string& where = "") {
    return sql::fetchInteger(db, "SELECT COUNT(*) FROM " + table + (where.empty() ? "" : " WHERE " + where))
        .value_or(-1);
}

// One activity row with its process identity.
inline void insertActivity(SQLite::Database& db, Date timestamp, int decisionCode,
                           const std::string& processPath = "/usr/bin/tool", const std::string& id = "") {
    sql::execute(db,
                 "INSERT OR IGNORE INTO process_identities "
                 "(process_path, signing_id, team_id, signing_id_key, team_id_key) VALUES (?, NULL, NULL, '0:', '0:')",
                 {processPath});
    sql::execute(db,
                 "INSERT INTO activity_events (id, type, process_identity_id, target_path, decision, "
                 "decision_source_type, timestamp) "
                 "SELECT ?, 0, id, '/home/user/.ssh/id_ed25519', ?, 3, ? FROM process_identities "
                 "WHERE process_path = ?",
                 {id.empty() ? UUID::random().uuidString() : id, decisionCode, timestamp, processPath});
}

// `count` activity rows in one statement, one second apart from
// `firstUnixSecond` on, each with a long target path.
inline void insertActivities(SQLite::Database& db, int count, int decisionCode = 1, std::int64_t firstUnixSecond = 0) {
    sql::execute(db,
                 "INSERT OR IGNORE INTO process_identities "
                 "(process_path, signing_id, team_id, signing_id_key, team_id_key) "
                 "VALUES ('/usr/bin/bulk', NULL, NULL, '0:', '0:')");
    sql::execute(db,
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                 "INSERT INTO activity_events (id, type, process_identity_id, target_path, decision, "
                 "decision_source_type, timestamp) "
                 "SELECT upper(hex(randomblob(16))), 0, "
                 "(SELECT id FROM process_identities WHERE process_path = '/usr/bin/bulk'), "
                 "'/home/user/' || hex(randomblob(100)), ?, 3, "
                 "strftime('%Y-%m-%d %H:%M:%f', ? + i, 'unixepoch') FROM n",
                 {count, decisionCode, firstUnixSecond});
}

} // namespace pellmark::testsupport
