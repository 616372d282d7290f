// The one owner of the daemon's SQLite database for the life of the process.
//
// Construction creates the private folder, opens a pool in WAL mode and
// brings the schema up to date. Only real damage (a corrupt file, a file
// that is no database, a migration that cannot run) makes the manager set
// the files aside under an archive name, start a fresh database and record a
// recovery notice in the settings. Busy or locked files, permission
// problems, a full disk and I/O errors are retried a few times and then
// reported: they say nothing about the file's content. A database written by
// a newer release is reported and left alone.
//
// After construction every store reaches the database only through read,
// write and writeWithoutTransaction. Reads run concurrently on reader
// connections; writes, checkpoints and VACUUM run one at a time on the
// single writer connection. Every failure of an access comes back as
// DatabaseError::queryFailed naming the access.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <SQLiteCpp/Database.h>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "daemon/database/DatabaseError.hpp"
#include "daemon/database/DatabaseWriter.hpp"

namespace pellmark {

namespace log {
class Logger;
}

class DatabaseManager {
public:
    enum class WALCheckpointMode { passive, restart, truncate };

    struct WALCheckpointObservation {
        WALCheckpointMode mode = WALCheckpointMode::passive;
        // Frames in the log when the checkpoint ran.
        std::int64_t walFrameCount = 0;
        // Frames copied back into the database.
        std::int64_t checkpointedFrameCount = 0;
        double elapsedMilliseconds = 0;

        std::int64_t remainingFrameCount() const {
            return walFrameCount > checkpointedFrameCount ? walFrameCount - checkpointedFrameCount : 0;
        }
        bool operator==(const WALCheckpointObservation&) const = default;
    };

    struct Options {
        // Tries of the open sequence while it fails for a passing reason.
        int openAttempts = 3;
        // Wait before the second try; doubled before each later one.
        std::chrono::milliseconds retryDelay{250};
        std::function<void(std::chrono::milliseconds)> sleep;
        // The time of recovery stamps and archive names.
        std::function<Date()> clock;
        std::chrono::milliseconds busyTimeout{5000};
        int maximumReaderCount = 5;
        // Automatic checkpoints are off, so after a burst the log would keep
        // its largest size for good (and count against the size limit on
        // every maintenance cycle): once checkpointed, it is cut back to this.
        std::int64_t journalSizeLimitBytes = 8 * 1024 * 1024;
    };

    // A file database at `path` (algorithm above). Throws DatabaseError.
    explicit DatabaseManager(std::string path);
    DatabaseManager(std::string path, Options options);
    // A private in-memory database with the same schema, for tests.
    DatabaseManager();
    ~DatabaseManager();

    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    const std::optional<std::string>& databasePath() const { return databasePath_; }

    // Runs the body on a reader connection inside one read transaction and
    // returns its result.
    template <class Body>
    auto read(Body&& body) {
        return access("read", &DatabaseWriter::read, body);
    }

    // Runs the body on the writer inside one transaction: committed when it
    // returns, rolled back when it throws.
    template <class Body>
    auto write(Body&& body) {
        return access("write", &DatabaseWriter::write, body);
    }

    // Executes one statement without arguments on the writer, outside any
    // transaction (VACUUM, pragmas).
    void writeWithoutTransaction(const std::string& sql);

    // The bytes of the main file and its "-wal" and "-shm" files; nothing for
    // the in-memory database or when no file exists.
    std::optional<std::int64_t> databaseSizeBytes() const;
    void vacuum();
    // Free pages over all pages; 0.0 for an empty file.
    double freelistRatio();
    WALCheckpointObservation checkpointWAL(WALCheckpointMode mode);

private:
    template <class Body>
    auto access(const char* operation, void (DatabaseWriter::*method)(const DatabaseWriter::Body&), Body& body)
        -> std::invoke_result_t<Body&, SQLite::Database&> {
        using Result = std::invoke_result_t<Body&, SQLite::Database&>;
        try {
            if constexpr (std::is_void_v<Result>) {
                (writer_.get()->*method)([&](SQLite::Database& db) { body(db); });
            } else {
                std::optional<Result> result;
                (writer_.get()->*method)([&](SQLite::Database& db) { result.emplace(body(db)); });
                return std::move(*result);
            }
        } catch (...) {
            throwQueryFailed(operation, std::current_exception());
        }
    }

    [[noreturn]] static void throwQueryFailed(std::string operation, const std::exception_ptr& error);

    std::unique_ptr<DatabaseWriter> openWithRetries(const std::string& path);
    std::unique_ptr<DatabaseWriter> openDatabase(const std::string& path);
    std::unique_ptr<DatabaseWriter> recover(const std::string& path, const std::exception_ptr& openError);
    void stampRecoveryMetadata(DatabaseWriter& writer, const std::exception_ptr& openError,
                               const std::string& archivePath);
    Date now() const;

    Options options_;
    const log::Logger& logger_;
    std::optional<std::string> databasePath_;
    std::unique_ptr<DatabaseWriter> writer_; // set once during construction
};

template <>
struct RawTextEnum<DatabaseManager::WALCheckpointMode> {
    static constexpr std::string_view typeName = "WALCheckpointMode";
    static constexpr std::array cases{
        std::pair{DatabaseManager::WALCheckpointMode::passive, std::string_view("passive")},
        std::pair{DatabaseManager::WALCheckpointMode::restart, std::string_view("restart")},
        std::pair{DatabaseManager::WALCheckpointMode::truncate, std::string_view("truncate")},
    };
};

// The first `maxCharacters` user-perceived characters of `text`, or all of
// it when shorter.
std::string truncated(std::string_view text, std::size_t maxCharacters);

} // namespace pellmark
