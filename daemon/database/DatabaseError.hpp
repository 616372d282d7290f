// The error of the whole persistence layer: the database manager throws it
// and so do the daemon's stores. what() is the description people see.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace pellmark {

class DatabaseError : public std::runtime_error {
public:
    enum class Kind { initializationFailed, migrationFailed, queryFailed, notFound, connectionClosed };

    // "Database initialization failed: " + message
    static DatabaseError initializationFailed(std::string message, std::optional<int> sqliteCode = std::nullopt);
    // "Migration " + name + " failed: " + message
    static DatabaseError migrationFailed(std::string name, std::string message,
                                         std::optional<int> sqliteCode = std::nullopt);
    // "Query '" + operation + "' failed: " + message
    static DatabaseError queryFailed(std::string operation, std::string message,
                                     std::optional<int> sqliteCode = std::nullopt);
    // what + " not found: " + detail
    static DatabaseError notFound(std::string what, std::string detail);
    // "Database connection is closed"
    static DatabaseError connectionClosed();

    Kind kind() const { return kind_; }
    // initializationFailed, queryFailed: the message; migrationFailed: the
    // message after the name; notFound: the detail.
    const std::string& message() const { return message_; }
    // migrationFailed: the migration's identifier; queryFailed: the
    // operation; notFound: what was not found.
    const std::string& subject() const { return subject_; }
    // The primary SQLite result code of the failure underneath, when there
    // was one. It is kept so that a busy or full disk is never mistaken for
    // a damaged file; it is not part of the description.
    std::optional<int> sqliteCode() const { return sqliteCode_; }

private:
    DatabaseError(Kind kind, std::string subject, std::string message, std::string description,
                  std::optional<int> sqliteCode);

    Kind kind_;
    std::string subject_;
    std::string message_;
    std::optional<int> sqliteCode_;
};

} // namespace pellmark
