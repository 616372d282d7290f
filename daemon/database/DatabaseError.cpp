/*
 * Builds DatabaseError values: each named constructor writes the description that
 * std::runtime_error stores for what(), and keeps the kind, subject, message and SQLite code as
 * separate fields. The constructor is private, so a new error comes only from these factories.
 */
#include "daemon/database/DatabaseError.hpp"

#include <utility>

namespace pellmark {

DatabaseError::DatabaseError(Kind kind, std::string subject, std::string message, std::string description,
                             std::optional<int> sqliteCode)
    : std::runtime_error(description), kind_(kind), subject_(std::move(subject)), message_(std::move(message)),
      sqliteCode_(sqliteCode) {}

DatabaseError DatabaseError::initializationFailed(std::string message, std::optional<int> sqliteCode) {
    std::string description = "Database initialization failed: " + message;
    // An initialization failure has no subject, so it stays empty.
    return DatabaseError(Kind::initializationFailed, {}, std::move(message), std::move(description), sqliteCode);
}

DatabaseError DatabaseError::migrationFailed(std::string name, std::string message, std::optional<int> sqliteCode) {
    std::string description = "Migration " + name + " failed: " + message;
    return DatabaseError(Kind::migrationFailed, std::move(name), std::move(message), std::move(description),
                         sqliteCode);
}

DatabaseError DatabaseError::queryFailed(std::string operation, std::string message, std::optional<int> sqliteCode) {
    std::string description = "Query '" + operation + "' failed: " + message;
    return DatabaseError(Kind::queryFailed, std::move(operation), std::move(message), std::move(description),
                         sqliteCode);
}

// A not-found error never carries an SQLite code, so sqliteResultCode gives nothing for it.
DatabaseError DatabaseError::notFound(std::string what, std::string detail) {
    std::string description = what + " not found: " + detail;
    return DatabaseError(Kind::notFound, std::move(what), std::move(detail), std::move(description), std::nullopt);
}

DatabaseError DatabaseError::connectionClosed() {
    // Subject and message stay empty; only what() describes this error.
    return DatabaseError(Kind::connectionClosed, {}, {}, "Database connection is closed", std::nullopt);
}

} // namespace pellmark
