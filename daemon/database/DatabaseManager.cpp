/*
 * Opens the daemon's SQLite database, recovers it from damage and gives the maintenance operations
 * access to it. Construction creates the parent folder, then openWithRetries calls openDatabase
 * and sorts each failure with natureOfOpenFailure. Transient failures are retried with a doubling
 * delay. Damage goes to recover, which quarantines the files, opens a fresh database and stamps
 * recovery settings. Anything else is rethrown through throwUnrecovered. After construction,
 * writeWithoutTransaction, vacuum, freelistRatio and checkpointWAL all run through writer_ and
 * turn every failure into DatabaseError::queryFailed.
 */
#include "daemon/database/DatabaseManager.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "foundation/coding/JsonCoding.hpp"
#include "foundation/text/GraphemeClusters.hpp"
#include "foundation/text/Utf8.hpp"
#include "daemon/database/DatabaseFailure.hpp"
#include "daemon/database/DatabaseFiles.hpp"
#include "daemon/database/DatabaseMigrations.hpp"
#include "daemon/database/DatabasePool.hpp"
#include "daemon/database/DatabaseQueue.hpp"
#include "daemon/database/Migrator.hpp"
#include "daemon/database/Sql.hpp"
#include "core/model/PellmarkConstants.hpp"

namespace pellmark {

namespace {

// Grapheme clusters of the open failure's description kept in the last_recovery_detail setting.
constexpr std::size_t recoveryDetailLimit = 500;

// "2025-03-01T12:34:56Z": the internet date-time form in UTC, whole seconds.
std::string internetDateTime(Date date) {
    // floor rather than truncation, so a fractional time before 1970 such as -0.5 becomes -1, not
    // 0; gmtime_r formats in UTC whatever the local time zone.
    const auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

// Each byte goes through unsigned char so bytes above 127 never reach tolower as negative values.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool isWalMode(SQLite::Database& db) {
    const auto mode = sql::fetchText(db, "PRAGMA journal_mode");
    return mode && lowercased(*mode) == "wal";
}

// Whether an open failure means the file's content cannot be used.
FailureNature natureOfOpenFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const NewerSchemaError&) {
        return FailureNature::other;
    } catch (const DatabaseError& e) {
        const auto code = e.sqliteCode();
        const FailureNature nature = code ? natureOfSqliteCode(*code) : FailureNature::other;
        // A migration that cannot run is damage unless the environment
        // stopped it.
        if (e.kind() == DatabaseError::Kind::migrationFailed && nature != FailureNature::transient) {
            return FailureNature::damage;
        }
        return nature;
    } catch (const std::system_error&) {
        // File system errors from creating or securing files are treated as passing, so they are
        // retried rather than quarantined.
        return FailureNature::transient;
    } catch (...) {
        const auto code = sqliteResultCode(error);
        return code ? natureOfSqliteCode(*code) : FailureNature::other;
    }
}

// The text stored as last_recovery_kind and logged. A DatabaseError of any other kind gives
// "unknown", and any other exception gives "openFailure".
std::string recoveryKind(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& e) {
        switch (e.kind()) {
        case DatabaseError::Kind::migrationFailed: return "migrationFailure";
        case DatabaseError::Kind::initializationFailed: return "openFailure";
        default: return "unknown";
        }
    } catch (...) {
        return "openFailure";
    }
}

// The failing migration's identifier, or an empty text for every other failure; the empty text is
// still stored as a setting.
std::string migrationName(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& e) {
        if (e.kind() == DatabaseError::Kind::migrationFailed) return e.subject();
    } catch (...) {
    }
    return {};
}

// What is thrown when the open fails for a reason that is not damage.
[[noreturn]] void throwUnrecovered(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError&) {
        throw;
    } catch (...) {
        throw DatabaseError::initializationFailed(describeFailure(error), sqliteResultCode(error));
    }
}

int checkpointModeCode(DatabaseManager::WALCheckpointMode mode) {
    switch (mode) {
    case DatabaseManager::WALCheckpointMode::passive: return SQLITE_CHECKPOINT_PASSIVE;
    case DatabaseManager::WALCheckpointMode::restart: return SQLITE_CHECKPOINT_RESTART;
    case DatabaseManager::WALCheckpointMode::truncate: return SQLITE_CHECKPOINT_TRUNCATE;
    }
    // Reached only for a value outside the enumeration, which then falls back to a passive
    // checkpoint.
    return SQLITE_CHECKPOINT_PASSIVE;
}

} // namespace

// Counts grapheme clusters, not bytes, and cuts at the end of the last kept cluster, so a
// combining accent stays with its letter. The end pointer is taken from the cluster view, which
// must point into `valid`. Example: "e", a combining acute and "x" with maxCharacters 1 give two
// clusters and return the first one, whose two code points take three bytes.
std::string truncated(std::string_view text, std::size_t maxCharacters) {
    const std::string valid = sanitizeUtf8(text);
    const auto clusters = graphemeClusters(valid);
    if (clusters.size() <= maxCharacters) return valid;
    if (maxCharacters == 0) return {};
    const auto& last = clusters[maxCharacters - 1];
    return std::string(valid.data(), static_cast<std::size_t>(last.data() + last.size() - valid.data()));
}

DatabaseManager::DatabaseManager(std::string path) : DatabaseManager(std::move(path), Options{}) {}

DatabaseManager::DatabaseManager(std::string path, Options options)
    : options_(std::move(options)), logger_(PellmarkConstants::logger("manager")) {
    // SQLite does not create missing directories, so the folder is made first; a bare file name
    // has an empty parent and skips this step.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!folder.empty()) {
        try {
            DatabaseFiles::createPrivateFolders(folder);
        } catch (const std::system_error& error) {
            throw DatabaseError::initializationFailed(error.what());
        }
    }
    databasePath_ = path;
    writer_ = openWithRetries(path);
}

// The in-memory database has no retries, no recovery and no path, so databaseSizeBytes returns
// nothing. Its journal mode is not WAL, so checkpointWAL reports zero frames.
DatabaseManager::DatabaseManager() : logger_(PellmarkConstants::logger("manager")) {
    try {
        auto queue = std::make_unique<DatabaseQueue>(":memory:", ConnectionConfiguration{});
        runMigrations(*queue);
        writer_ = std::move(queue);
    } catch (const DatabaseError&) {
        throw;
    } catch (...) {
        throw DatabaseError::initializationFailed(describeFailure(std::current_exception()));
    }
}

DatabaseManager::~DatabaseManager() = default;

// An injected clock fixes the recovery stamp and the archive name.
Date DatabaseManager::now() const { return options_.clock ? options_.clock() : Date::now(); }

// With the defaults (3 attempts, 250 ms): attempt 1 fails transiently and waits 250 ms, attempt 2
// waits 500 ms, and attempt 3 throws. An openAttempts of zero or less still allows one attempt.
// Damage goes to recover on any attempt without a retry, and any other nature throws at once.
std::unique_ptr<DatabaseWriter> DatabaseManager::openWithRetries(const std::string& path) {
    auto delay = options_.retryDelay;
    const int attempts = std::max(1, options_.openAttempts);
    for (int attempt = 1;; ++attempt) {
        try {
            return openDatabase(path);
        } catch (...) {
            const auto error = std::current_exception();
            const FailureNature nature = natureOfOpenFailure(error);
            if (nature == FailureNature::damage) return recover(path, error);
            if (nature == FailureNature::transient && attempt < attempts) {
                logger_.error("Database open failed (attempt {} of {}), retrying: {}", attempt, attempts,
                              describeFailure(error));
                // An injected sleep lets tests retry without waiting.
                if (options_.sleep) {
                    options_.sleep(delay);
                } else {
                    std::this_thread::sleep_for(delay);
                }
                delay *= 2;
                continue;
            }
            logger_.fault("Database open failed; the files are left as they are: {}", describeFailure(error));
            throwUnrecovered(error);
        }
    }
}

std::unique_ptr<DatabaseWriter> DatabaseManager::openDatabase(const std::string& path) {
    // Runs on every attempt, including the reopen after a quarantine.
    DatabaseFiles::secureFiles(path);
    ConnectionConfiguration configuration;
    configuration.busyTimeout = options_.busyTimeout;
    configuration.maximumReaderCount = options_.maximumReaderCount;
    const std::int64_t journalLimit = options_.journalSizeLimitBytes;
    // The limit is captured by value, so the closure does not refer back to the manager.
    configuration.prepareConnection = [journalLimit](SQLite::Database& db) {
        db.exec("PRAGMA cache_size = -8000");
        db.exec("PRAGMA synchronous = NORMAL");
        db.exec("PRAGMA journal_size_limit = " + std::to_string(journalLimit));
    };
    auto pool = std::make_unique<DatabasePool>(path, std::move(configuration));
    // Only the writer commits, and an automatic checkpoint runs on the committing connection, so
    // turning it off there is enough.
    pool->writeWithoutTransaction([](SQLite::Database& db) {
        // The maintenance scheduler checkpoints instead, so no write pays
        // for one.
        if (isWalMode(db)) db.exec("PRAGMA wal_autocheckpoint = 0");
    });
    // A migration failure leaves this call and is sorted by openWithRetries like any other open
    // failure.
    runMigrations(*pool);
    return pool;
}

std::unique_ptr<DatabaseWriter> DatabaseManager::recover(const std::string& path, const std::exception_ptr& openError) {
    const std::string detail = describeFailure(openError);
    try {
        // Colons are replaced with hyphens, so the archive name holds no colon.
        const std::string stamp = [&] {
            std::string text = internetDateTime(now());
            std::replace(text.begin(), text.end(), ':', '-');
            return text;
        }();
        const std::string archive = DatabaseFiles::quarantine(path, stamp);
        // Reopened once through openDatabase, without the retry loop.
        auto writer = openDatabase(path);
        stampRecoveryMetadata(*writer, openError, archive);
        logger_.fault("Database quarantined and recovered. kind={} archived={} detail={}", recoveryKind(openError),
                      archive, log::priv(detail));
        return writer;
    } catch (...) {
        const std::string second = describeFailure(std::current_exception());
        logger_.fault("Database recovery failed. phase1={} phase2={}", log::priv(detail), log::priv(second));
        try {
            std::rethrow_exception(openError);
        } catch (const DatabaseError&) {
            throw;
        } catch (...) {
            throw DatabaseError::initializationFailed("recovery failed: " + second);
        }
    }
}

void DatabaseManager::stampRecoveryMetadata(DatabaseWriter& writer, const std::exception_ptr& openError,
                                            const std::string& archivePath) {
    // All five entries share one time and one write transaction, so either all of them are stored
    // or none. The upsert replaces an earlier recovery notice. Values are JSON-encoded, like the
    // seeded settings, and the source is only the archive's file name.
    const Date stampTime = now();
    const std::pair<const char*, std::string> entries[] = {
        {"last_recovery_at", internetDateTime(stampTime)},
        {"last_recovery_source", std::filesystem::path(archivePath).filename().string()},
        {"last_recovery_kind", recoveryKind(openError)},
        {"last_recovery_detail", truncated(describeFailure(openError), recoveryDetailLimit)},
        {"last_recovery_migration_name", migrationName(openError)},
    };
    try {
        writer.write([&](SQLite::Database& db) {
            for (const auto& [key, value] : entries) {
                sql::execute(db,
                             "    INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?)\n"
                             "    ON CONFLICT(key) DO UPDATE SET\n"
                             "        value = excluded.value,\n"
                             "        updated_at = excluded.updated_at",
                             {key, json::encode(value), stampTime});
            }
        });
    } catch (...) {
        throwQueryFailed("stampRecoveryMetadata", std::current_exception());
    }
}

void DatabaseManager::throwQueryFailed(std::string operation, const std::exception_ptr& error) {
    throw DatabaseError::queryFailed(std::move(operation), describeFailure(error), sqliteResultCode(error));
}

void DatabaseManager::writeWithoutTransaction(const std::string& sqlText) {
    try {
        writer_->writeWithoutTransaction([&](SQLite::Database& db) { db.exec(sqlText); });
    } catch (...) {
        throwQueryFailed("writeWithoutTransaction", std::current_exception());
    }
}

// Nothing for the in-memory database, which has no path.
std::optional<std::int64_t> DatabaseManager::databaseSizeBytes() const {
    if (!databasePath_) return std::nullopt;
    return DatabaseFiles::sizeOnDisk(*databasePath_);
}

void DatabaseManager::vacuum() { writeWithoutTransaction("VACUUM"); }

// Runs in a read transaction on a reader. For example, 250 free pages of 1000 give 0.25. A missing
// or zero page count returns 0.0 instead of dividing by zero.
double DatabaseManager::freelistRatio() {
    return read([](SQLite::Database& db) {
        const std::int64_t free = sql::fetchInteger(db, "PRAGMA freelist_count").value_or(0);
        const auto pages = sql::fetchInteger(db, "PRAGMA page_count");
        if (!pages || *pages <= 0) return 0.0;
        return static_cast<double>(free) / static_cast<double>(*pages);
    });
}

// Elapsed time includes the wait for the writer. A database not in WAL mode returns zero frames. A
// non-OK result, such as a busy restart or truncate, becomes queryFailed named like
// "walCheckpoint(truncate)", and no observation is returned.
DatabaseManager::WALCheckpointObservation DatabaseManager::checkpointWAL(WALCheckpointMode mode) {
    const auto start = std::chrono::steady_clock::now();
    WALCheckpointObservation observation{.mode = mode};
    try {
        writer_->writeWithoutTransaction([&](SQLite::Database& db) {
            if (!isWalMode(db)) return;
            int logFrames = 0;
            int checkpointed = 0;
            const int rc =
                sqlite3_wal_checkpoint_v2(db.getHandle(), "main", checkpointModeCode(mode), &logFrames, &checkpointed);
            if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
            observation.walFrameCount = logFrames;
            observation.checkpointedFrameCount = checkpointed;
        });
    } catch (...) {
        throwQueryFailed("walCheckpoint(" + std::string(rawValue(mode)) + ")", std::current_exception());
    }
    observation.elapsedMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return observation;
}

} // namespace pellmark
