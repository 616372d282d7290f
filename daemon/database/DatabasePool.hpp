// A file database in write-ahead-log mode: one writer connection, used by
// one body at a time, and reader connections opened on demand that run
// concurrently with each other and with the writer. Readers never see a
// write in progress, and in WAL mode neither side waits for the other.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/database/DatabaseWriter.hpp"

namespace pellmark {

class DatabasePool final : public DatabaseWriter {
public:
    // Opens the writer connection, creating the file when absent, and
    // switches it to WAL mode. Throws SQLite::Exception.
    DatabasePool(std::string path, ConnectionConfiguration configuration);
    ~DatabasePool() override;

    void read(const Body& body) override;
    void write(const Body& body) override;
    void writeWithoutTransaction(const Body& body) override;

    const std::string& path() const { return path_; }

private:
    std::unique_ptr<SQLite::Database> takeReader();
    void returnReader(std::unique_ptr<SQLite::Database> reader);

    const std::string path_;
    const ConnectionConfiguration configuration_;

    std::mutex writerMutex_;
    std::unique_ptr<SQLite::Database> writer_; // used under writerMutex_

    std::mutex readersMutex_;
    std::condition_variable readerReturned_;
    std::vector<std::unique_ptr<SQLite::Database>> idleReaders_; // guarded by readersMutex_
    int openReaderCount_ = 0;                                    // guarded by readersMutex_
};

} // namespace pellmark
