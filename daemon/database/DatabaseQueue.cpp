/*
 * Serves every read and write on one connection and takes mutex_ for each call, so bodies run
 * strictly one at a time. A read turns on query_only for its transaction and turns it off again
 * whether the body returns or throws. A write begins IMMEDIATE, and writeWithoutTransaction hands
 * the bare connection to the body.
 */
#include "daemon/database/DatabaseQueue.hpp"

namespace pellmark {

DatabaseQueue::DatabaseQueue(const std::string& path, const ConnectionConfiguration& configuration)
    : connection_(std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)) {
    applyConnectionDefaults(*connection_, configuration);
}

void DatabaseQueue::read(const Body& body) {
    std::lock_guard lock(mutex_);
    // The one connection also writes: keep reads read-only as on a pool.
    connection_->exec("PRAGMA query_only = 1");
    try {
        runInTransaction(*connection_, "BEGIN DEFERRED", body);
    } catch (...) {
        connection_->exec("PRAGMA query_only = 0");
        throw;
    }
    connection_->exec("PRAGMA query_only = 0");
}

void DatabaseQueue::write(const Body& body) {
    std::lock_guard lock(mutex_);
    runInTransaction(*connection_, "BEGIN IMMEDIATE", body);
}

void DatabaseQueue::writeWithoutTransaction(const Body& body) {
    std::lock_guard lock(mutex_);
    body(*connection_);
}

} // namespace pellmark
