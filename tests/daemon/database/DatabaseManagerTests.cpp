/*
 * Runs the database manager against real files in temporary folders. It checks permissions of
 * created folders and files, and quarantine with recreation of unreadable, truncated or
 * half-migrated files, including the recovery settings and the log line it writes. It also checks
 * the cases that must move nothing: busy, unreadable, newer-schema and uncreatable-folder. Other
 * tests cover failure classification, access error naming, in-memory behaviour, checkpoints, size,
 * vacuum and journal limits. Helpers fix the clock so archive names are known, and read recovery
 * settings straight from the file. Others build databases whose later migrations are unrecorded.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "foundation/coding/JsonCoding.hpp"
#include "daemon/database/DatabaseFailure.hpp"
#include "daemon/database/DatabaseFiles.hpp"
#include "platform/log/LogCapture.hpp"
#include "daemon/DatabaseTestSupport.hpp"

using namespace pellmark;
using pellmark::testsupport::countRows;
using pellmark::testsupport::fileMode;
using pellmark::testsupport::TemporaryDirectory;

namespace {

// 2025-03-01T12:34:56Z, so archive names are known in advance.
constexpr double recoveryTime = 1740832496.4;
// The database file name, ".quarantined." and the clock's time in whole seconds; the .4 of
// recoveryTime does not appear.
constexpr const char* archiveName = "pellmark.db.quarantined.2025-03-01T12-34-56Z";

// Quiet options with the clock pinned to recoveryTime.
DatabaseManager::Options fixedClockOptions() {
    auto options = testsupport::quietOptions();
    options.clock = [] { return Date::fromUnix(recoveryTime); };
    return options;
}

void writeFile(const std::string& path, const std::string& content) {
    // Binary and truncating, so the file holds exactly `content`.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The recovery settings as stored: key to JSON text.
std::map<std::string, std::string> recoveryRows(const std::string& path) {
    // Opened read-only and apart from any manager, so the test sees what is on disk.
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    std::map<std::string, std::string> rows;
    // The underscores are escaped because in LIKE a bare '_' matches any single character.
    SQLite::Statement select(db, "SELECT key, value FROM settings WHERE key LIKE 'last\\_recovery\\_%' ESCAPE '\\'");
    while (select.executeStep()) rows[select.getColumn(0).getString()] = select.getColumn(1).getString();
    return rows;
}

std::string storedText(const std::map<std::string, std::string>& rows, const std::string& key) {
    const auto it = rows.find(key);
    // Values are stored as JSON text and decoded to a plain string. A missing key yields
    // "<missing>", which a failed comparison then shows.
    return it == rows.end() ? "<missing>" : json::decode<std::string>(it->second);
}

// A current database whose migrations from `identifier` on are not yet
// recorded, with `sql` run on it: what an interrupted upgrade might leave.
void writeDatabaseAwaiting(const std::string& path, const std::string& identifier, const std::string& sqlText) {
    // Builds a fully migrated database first, then deletes the migration records from `identifier`
    // on. This relies on rowid order following the order migrations were applied.
    testsupport::openDatabase(path);
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    sql::execute(db, "DELETE FROM schema_migrations WHERE rowid >= (SELECT rowid FROM schema_migrations "
                     "WHERE identifier = ?)",
                 {identifier});
    db.exec(sqlText);
}

// Returns the DatabaseError that body throws. If nothing is thrown it records a failure and
// returns connectionClosed, so the caller still has a value; other exception types propagate.
template <class Body>
DatabaseError databaseErrorOf(Body body) {
    try {
        body();
    } catch (const DatabaseError& error) {
        return error;
    }
    ADD_FAILURE() << "no DatabaseError";
    return DatabaseError::connectionClosed();
}

} // namespace

TEST(DatabaseManagerTests, FoldersAndFilesAreForRootOnly) {
    TemporaryDirectory folder;
    const std::string path = folder.file("state/pellmark/pellmark.db");
    // A zero umask means the modes checked below come from the manager itself, not from the
    // process mask; the mask is restored right after.
    const mode_t previous = ::umask(0);
    auto manager = testsupport::openDatabase(path);
    ::umask(previous);
    // Both created folders are 0700, and the database with its -wal and -shm is 0600.
    EXPECT_EQ(fileMode(folder.file("state")), 0700u);
    EXPECT_EQ(fileMode(folder.file("state/pellmark")), 0700u);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_EQ(fileMode(path + suffix), 0600u) << suffix;
    }

    // Files an earlier release left readable are narrowed on the next open.
    manager.reset();
    ::chmod(path.c_str(), 0644);
    // Reopening narrows a 0644 file back to 0600.
    testsupport::openDatabase(path);
    EXPECT_EQ(fileMode(path), 0600u);
}

TEST(DatabaseManagerTests, BareFileNameOpensInTheWorkingFolder) {
    TemporaryDirectory folder;
    const auto previous = std::filesystem::current_path();
    // The working folder is process-wide, so it is restored only after the block has closed the
    // manager.
    std::filesystem::current_path(folder.path());
    {
        DatabaseManager manager("pellmark.db", testsupport::quietOptions());
        EXPECT_EQ(manager.read([](SQLite::Database& db) { return countRows(db, "application_profiles"); }), 2);
    }
    std::filesystem::current_path(previous);
    // After closing, only the database file is left in the folder.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"pellmark.db"});
}

TEST(DatabaseManagerTests, FolderThatCannotBeCreatedFailsWithoutRecovery) {
    TemporaryDirectory folder;
    // A plain file where the folder must go makes folder creation fail.
    writeFile(folder.file("blocker"), "a file where a folder should be");
    const auto error = databaseErrorOf([&] { testsupport::openDatabase(folder.file("blocker/pellmark.db")); });
    EXPECT_EQ(error.kind(), DatabaseError::Kind::initializationFailed);
    // Failure to create the folder moves and archives nothing.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"blocker"});
}

TEST(DatabaseManagerTests, FileThatIsNoDatabaseIsSetAsideAndRecreated) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    const std::string garbage(8192, '\x5A');
    writeFile(path, garbage);
    writeFile(path + "-wal", "stale log");
    writeFile(path + "-shm", "stale index");
    log::LogCapture capture;

    auto manager = testsupport::openDatabase(path, fixedClockOptions());

    const std::string archive = folder.file(archiveName);
    // The archive holds the damaged file byte for byte.
    EXPECT_EQ(readFile(archive), garbage);
    // The stale companions are gone with the connection that tried the file
    // (SQLite removes them when it closes); the new database ignores them.
    EXPECT_EQ(manager->read([](SQLite::Database& db) { return countRows(db, "path_rules"); }), 5);

    const auto rows = recoveryRows(path);
    EXPECT_EQ(rows.size(), 5u);
    // Values are raw JSON: kind is a quoted string, and an open failure stores an empty migration
    // name.
    EXPECT_EQ(rows.at("last_recovery_kind"), "\"openFailure\"");
    EXPECT_EQ(rows.at("last_recovery_migration_name"), "\"\"");
    EXPECT_EQ(storedText(rows, "last_recovery_at"), "2025-03-01T12:34:56Z");
    EXPECT_EQ(storedText(rows, "last_recovery_source"), archiveName);
    EXPECT_EQ(storedText(rows, "last_recovery_detail"), "SQLite error 26: file is not a database");

    const auto messages = capture.messages("manager");
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 matches only at the start, so the single log line must begin with this
    // prefix.
    EXPECT_EQ(messages[0].rfind("Database quarantined and recovered. kind=openFailure archived=" + archive, 0), 0u)
        << messages[0];
}

TEST(DatabaseManagerTests, TruncatedFileIsSetAsideAndRecreated) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    {
        auto manager = testsupport::openDatabase(path);
        manager->write([](SQLite::Database& db) { testsupport::insertActivities(db, 2000); });
    }
    const auto fullSize = std::filesystem::file_size(path);
    // Cuts the populated file in half.
    std::filesystem::resize_file(path, fullSize / 2);

    auto manager = testsupport::openDatabase(path, fixedClockOptions());
    // The archive is the half-size file, and the recreated database starts with no events.
    EXPECT_EQ(std::filesystem::file_size(folder.file(archiveName)), fullSize / 2);
    EXPECT_EQ(manager->read([](SQLite::Database& db) { return countRows(db, "activity_events"); }), 0);
    const auto rows = recoveryRows(path);
    EXPECT_NE(storedText(rows, "last_recovery_detail").find("malformed"), std::string::npos);
}

TEST(DatabaseManagerTests, FailedMigrationIsSetAsideWithItsName) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    // A pack table of an unknown shape: the fifth migration cannot index it.
    writeDatabaseAwaiting(path, "v5_add_applied_protection_packs",
                          "DROP TABLE applied_protection_packs; CREATE TABLE applied_protection_packs (id TEXT)");

    // v5 is unrecorded, so it runs again on a pack table lacking pack_id, fails, and the file is
    // set aside.
    testsupport::openDatabase(path, fixedClockOptions());
    const auto rows = recoveryRows(path);
    EXPECT_EQ(storedText(rows, "last_recovery_kind"), "migrationFailure");
    EXPECT_EQ(storedText(rows, "last_recovery_migration_name"), "v5_add_applied_protection_packs");
    EXPECT_EQ(storedText(rows, "last_recovery_detail"),
              "Migration v5_add_applied_protection_packs failed: SQLite error 1: no such column: pack_id");
    EXPECT_TRUE(std::filesystem::exists(folder.file(archiveName)));
}

TEST(DatabaseManagerTests, LongDetailIsStoredCutAndLoggedWhole) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    // 600 characters, so the full detail is longer than the 500 kept in storage.
    const std::string reason(600, 'r');
    // A legacy rule that a trigger refuses to let go.
    writeDatabaseAwaiting(path, "v6_apple_system_pack",
                          "INSERT INTO path_rules (id, target_path, action, created_at, updated_at) VALUES "
                          "('5EED0000-0000-0000-0000-000000000002', '/old', 'allow', 0, 0);"
                          "CREATE TRIGGER keep_rules BEFORE DELETE ON path_rules BEGIN SELECT RAISE(ABORT, '" +
                              reason + "'); END");
    log::LogCapture capture;

    testsupport::openDatabase(path, fixedClockOptions());
    const std::string detail = "Migration v6_apple_system_pack failed: SQLite error 19: " + reason;
    // Stored cut to its first 500 characters, while the single log line carries the whole detail.
    EXPECT_EQ(storedText(recoveryRows(path), "last_recovery_detail"), detail.substr(0, 500));
    const auto messages = capture.messages("manager");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(detail), std::string::npos);
}

TEST(DatabaseManagerTests, EarlierArchivesAreNeverReplaced) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    // An archive of an earlier recovery in the same second, of which only
    // the log was kept.
    writeFile(folder.file(std::string(archiveName) + "-wal"), "earlier log");

    // Both runs use the same fixed clock and so want the same archive stamp.
    for (const char* content : {"first damaged file", "second damaged file"}) {
        writeFile(path, std::string(content) + std::string(4096, '\x01'));
        testsupport::openDatabase(path, fixedClockOptions());
        // Removes the new database's companions so the next damaged file is opened alone.
        for (const char* companion : {"-wal", "-shm"}) std::filesystem::remove(path + companion);
    }

    const std::string base = folder.file(archiveName);
    // A name counts as taken when any of its files exists. The base name is taken by its earlier
    // -wal, so the first archive goes to ".2" and the second to ".3".
    EXPECT_EQ(readFile(base + "-wal"), "earlier log");
    EXPECT_FALSE(std::filesystem::exists(base));
    EXPECT_EQ(readFile(base + ".2").substr(0, 18), "first damaged file");
    EXPECT_EQ(readFile(base + ".3").substr(0, 19), "second damaged file");
    EXPECT_EQ(storedText(recoveryRows(path), "last_recovery_source"), std::string(archiveName) + ".3");
}

TEST(DatabaseManagerTests, QuarantineMovesOnlyWhatExists) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    writeFile(path + "-wal", "log only");
    // Returns the archive base even when only the -wal existed to be moved.
    EXPECT_EQ(DatabaseFiles::quarantine(path, "stamp"), path + ".quarantined.stamp");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"pellmark.db.quarantined.stamp-wal"});
}

TEST(DatabaseManagerTests, BusyDatabaseIsRetriedAndReportedNotSetAside) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    // An exclusive transaction with an uncommitted insert keeps the manager from opening the file.
    SQLite::Database holder(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    holder.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)");
    holder.exec("BEGIN EXCLUSIVE");
    holder.exec("INSERT INTO t VALUES (2)");

    const auto before = folder.entries();
    std::vector<std::chrono::milliseconds> waits;
    auto options = testsupport::quietOptions(&waits);
    // 1 ms, so each attempt gives up at once and the retry waits are what the test sees.
    options.busyTimeout = std::chrono::milliseconds(1);
    const auto error = databaseErrorOf([&] { testsupport::openDatabase(path, options); });

    EXPECT_EQ(error.sqliteCode(), SQLITE_BUSY) << error.what();
    // Two retries, waiting 250 ms and then 500 ms, as recorded through quietOptions.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250),
                                                            std::chrono::milliseconds(500)}));
    EXPECT_EQ(folder.entries(), before);
    holder.exec("COMMIT");
    // The holder's transaction is intact: both rows commit.
    EXPECT_EQ(countRows(holder, "t"), 2);
}

TEST(DatabaseManagerTests, UnreadableDatabaseIsReportedNotSetAside) {
    TemporaryDirectory folder;
    ::chmod(folder.path().c_str(), 0777);
    const std::string path = folder.file("pellmark.db");
    testsupport::openDatabase(path);
    const auto before = folder.entries();

    // An unprivileged process may rename files in this folder but cannot
    // read the database: it must leave the files where they are.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes tell the parent what happened: 2 means the user could not be switched, 0 a
        // DatabaseError, 3 any other exception, and 1 that opening succeeded.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        try {
            testsupport::openDatabase(path);
        } catch (const DatabaseError&) {
            ::_exit(0);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(folder.entries(), before);
    // The files were not moved and the data is whole: five settings rows remain.
    EXPECT_EQ(testsupport::openDatabase(path)->read([](SQLite::Database& db) { return countRows(db, "settings"); }),
              5);
}

TEST(DatabaseManagerTests, DatabaseOfANewerReleaseIsLeftAlone) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    testsupport::openDatabase(path);
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        // Records a migration this build does not know.
        db.exec("INSERT INTO schema_migrations VALUES ('v9_future_feature')");
    }
    const auto error = databaseErrorOf([&] { testsupport::openDatabase(path); });
    // The open fails naming that migration, and the file stays in place with its five path rules.
    EXPECT_EQ(error.kind(), DatabaseError::Kind::initializationFailed);
    EXPECT_NE(std::string(error.what()).find("v9_future_feature"), std::string::npos) << error.what();
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"pellmark.db"});
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(countRows(db, "path_rules"), 5);
}

TEST(DatabaseManagerTests, OnlyDamageCountsAsDamage) {
    // Only SQLITE_CORRUPT and SQLITE_NOTADB count as damage. Lock, permission, open, space, I/O
    // and memory errors are transient, and plain SQL or constraint errors are other.
    const std::pair<int, FailureNature> cases[] = {
        {SQLITE_CORRUPT, FailureNature::damage},        {SQLITE_NOTADB, FailureNature::damage},
        {SQLITE_BUSY, FailureNature::transient},        {SQLITE_LOCKED, FailureNature::transient},
        {SQLITE_PERM, FailureNature::transient},        {SQLITE_READONLY, FailureNature::transient},
        {SQLITE_CANTOPEN, FailureNature::transient},    {SQLITE_FULL, FailureNature::transient},
        {SQLITE_IOERR_SHORT_READ, FailureNature::transient}, {SQLITE_NOMEM, FailureNature::transient},
        {SQLITE_BUSY_SNAPSHOT, FailureNature::transient},    {SQLITE_ERROR, FailureNature::other},
        {SQLITE_CONSTRAINT, FailureNature::other},
    };
    for (const auto& [code, nature] : cases) EXPECT_EQ(natureOfSqliteCode(code), nature) << code;
}

TEST(DatabaseManagerTests, AccessErrorsNameTheAccess) {
    // Constructed with no path, the manager uses an in-memory database.
    DatabaseManager manager;
    const auto read = databaseErrorOf([&] {
        // An error thrown inside a read access is wrapped with the name 'read'.
        manager.read([](SQLite::Database&) -> int { throw DatabaseError::notFound("Profile", "P1"); });
    });
    EXPECT_EQ(read.kind(), DatabaseError::Kind::queryFailed);
    EXPECT_STREQ(read.what(), "Query 'read' failed: Profile not found: P1");

    const auto write = databaseErrorOf([&] {
        manager.write([](SQLite::Database& db) {
            db.exec("DELETE FROM settings");
            db.exec("INSERT INTO nowhere VALUES (1)");
        });
    });
    EXPECT_STREQ(write.what(), "Query 'write' failed: SQLite error 1: no such table: nowhere");
    // The failed write was rolled back, so the earlier DELETE left all five settings.
    EXPECT_EQ(manager.read([](SQLite::Database& db) { return countRows(db, "settings"); }), 5);

    const auto plain = databaseErrorOf([&] { manager.writeWithoutTransaction("VACUUM nowhere"); });
    // The subject names the method that ran the statement.
    EXPECT_EQ(plain.subject(), "writeWithoutTransaction");
    // A read access refuses to modify data.
    EXPECT_THROW(manager.read([](SQLite::Database& db) { db.exec("DELETE FROM settings"); }), DatabaseError);
}

TEST(DatabaseManagerTests, InMemoryDatabaseHasNoFilesAndNoLog) {
    DatabaseManager manager;
    EXPECT_EQ(manager.databasePath(), std::nullopt);
    EXPECT_EQ(manager.databaseSizeBytes(), std::nullopt);
    // With no log, a checkpoint reports zero frames and a non-negative elapsed time.
    const auto observation = manager.checkpointWAL(DatabaseManager::WALCheckpointMode::truncate);
    EXPECT_EQ(observation.walFrameCount, 0);
    EXPECT_EQ(observation.checkpointedFrameCount, 0);
    EXPECT_GE(observation.elapsedMilliseconds, 0.0);
    EXPECT_EQ(manager.read([](SQLite::Database& db) { return countRows(db, "application_profiles"); }), 2);
}

TEST(DatabaseManagerTests, CheckpointsSizeAndFreePages) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    auto manager = testsupport::openDatabase(path);
    manager->write([](SQLite::Database& db) { testsupport::insertActivities(db, 500); });
    const auto passive = manager->checkpointWAL(DatabaseManager::WALCheckpointMode::passive);
    EXPECT_GT(passive.walFrameCount, 0);
    // No other reader holds the log, so a passive checkpoint copies every frame.
    EXPECT_EQ(passive.checkpointedFrameCount, passive.walFrameCount);
    // The size is the sum of the database, -wal and -shm files.
    EXPECT_EQ(manager->databaseSizeBytes(), static_cast<std::int64_t>(std::filesystem::file_size(path) +
                                                                      std::filesystem::file_size(path + "-wal") +
                                                                      std::filesystem::file_size(path + "-shm")));

    manager->write([](SQLite::Database& db) { db.exec("DELETE FROM activity_events"); });
    manager->checkpointWAL(DatabaseManager::WALCheckpointMode::truncate);
    EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
    // Deleting every event leaves more than a fifth of the pages free; vacuum brings that to zero.
    EXPECT_GT(manager->freelistRatio(), 0.2);
    manager->vacuum();
    EXPECT_EQ(manager->freelistRatio(), 0.0);

    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    // With its files removed, the size can no longer be reported.
    EXPECT_EQ(manager->databaseSizeBytes(), std::nullopt);
}

TEST(DatabaseManagerTests, LogShrinksAfterABurst) {
    TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    auto options = testsupport::quietOptions();
    // A 64 KiB journal limit.
    options.journalSizeLimitBytes = 64 * 1024;
    auto manager = testsupport::openDatabase(path, options);
    manager->write([](SQLite::Database& db) { testsupport::insertActivities(db, 5000); });
    // The burst grows the log past 1 MiB.
    EXPECT_GT(std::filesystem::file_size(path + "-wal"), 1024u * 1024u);

    // A periodic (passive) checkpoint, then ordinary writes.
    manager->checkpointWAL(DatabaseManager::WALCheckpointMode::passive);
    manager->write([](SQLite::Database& db) { testsupport::insertActivity(db, Date::fromUnix(1e6), 2); });
    // After the checkpoint, the next write restarts the log, which is then trimmed to the limit.
    EXPECT_LE(std::filesystem::file_size(path + "-wal"), 64u * 1024u);
}

TEST(DatabaseManagerTests, TruncatedKeepsWholeCharacters) {
    // The limit counts characters, not bytes. An "e" with a combining accent is one character of
    // three bytes, so a limit of 2 keeps 6 bytes.
    EXPECT_EQ(truncated("abc", 5), "abc");
    EXPECT_EQ(truncated("abcdef", 3), "abc");
    // "e" with a combining acute accent is one character of three bytes.
    EXPECT_EQ(truncated("e\xCC\x81" "e\xCC\x81" "x", 2), "e\xCC\x81" "e\xCC\x81");
    EXPECT_EQ(truncated("abc", 0), "");
}
