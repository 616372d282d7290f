// A database on one connection that serves reads and writes one at a time;
// used for the private in-memory database, which a second connection could
// not see.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "daemon/database/DatabaseWriter.hpp"

namespace pellmark {

class DatabaseQueue final : public DatabaseWriter {
public:
    // Throws SQLite::Exception.
    DatabaseQueue(const std::string& path, const ConnectionConfiguration& configuration);

    void read(const Body& body) override;
    void write(const Body& body) override;
    void writeWithoutTransaction(const Body& body) override;

private:
    std::mutex mutex_;
    std::unique_ptr<SQLite::Database> connection_; // used under mutex_
};

} // namespace pellmark
