#include "daemon/database/DatabasePool.hpp"

#include <sqlite3.h>

namespace pellmark {

namespace {

// Each connection is used by one thread at a time under the pool's locks,
// so SQLite's own per-connection mutex is not needed.
const int writerFlags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
const int readerFlags = SQLite::OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

} // namespace

DatabasePool::DatabasePool(std::string path, ConnectionConfiguration configuration)
    : path_(std::move(path)), configuration_(std::move(configuration)) {
    auto writer = std::make_unique<SQLite::Database>(path_, writerFlags);
    applyConnectionDefaults(*writer, configuration_);
    writer->exec("PRAGMA journal_mode = WAL");
    writer_ = std::move(writer);
}

DatabasePool::~DatabasePool() {
    // Readers close first, so that the writer's close is the last one and
    // folds the log back into the file.
    idleReaders_.clear();
    writer_.reset();
}

void DatabasePool::read(const Body& body) {
    std::unique_ptr<SQLite::Database> reader = takeReader();
    try {
        runInTransaction(*reader, "BEGIN DEFERRED", body);
    } catch (...) {
        returnReader(std::move(reader));
        throw;
    }
    returnReader(std::move(reader));
}

void DatabasePool::write(const Body& body) {
    std::lock_guard lock(writerMutex_);
    // IMMEDIATE takes the write lock at once, so a body never fails halfway
    // because another process started writing after its first read.
    runInTransaction(*writer_, "BEGIN IMMEDIATE", body);
}

void DatabasePool::writeWithoutTransaction(const Body& body) {
    std::lock_guard lock(writerMutex_);
    body(*writer_);
}

std::unique_ptr<SQLite::Database> DatabasePool::takeReader() {
    std::unique_lock lock(readersMutex_);
    readerReturned_.wait(lock, [&] {
        return !idleReaders_.empty() || openReaderCount_ < configuration_.maximumReaderCount;
    });
    if (!idleReaders_.empty()) {
        auto reader = std::move(idleReaders_.back());
        idleReaders_.pop_back();
        return reader;
    }
    ++openReaderCount_;
    lock.unlock();
    try {
        auto reader = std::make_unique<SQLite::Database>(path_, readerFlags);
        applyConnectionDefaults(*reader, configuration_);
        return reader;
    } catch (...) {
        lock.lock();
        --openReaderCount_;
        readerReturned_.notify_one();
        throw;
    }
}

void DatabasePool::returnReader(std::unique_ptr<SQLite::Database> reader) {
    {
        std::lock_guard lock(readersMutex_);
        idleReaders_.push_back(std::move(reader));
    }
    readerReturned_.notify_one();
}

} // namespace pellmark
