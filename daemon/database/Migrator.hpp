// Brings a database's schema up to date with an ordered list of named
// migrations. The identifiers already applied are kept in the table
// "schema_migrations"; each pending migration runs in its own transaction
// with foreign keys checked once, at its end, and is recorded in the same
// transaction, so a failed one leaves no trace and the ones before it stay.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "daemon/database/DatabaseWriter.hpp"

namespace pellmark {

// A migration's body failed; `underlying` is what it threw.
struct MigrationFailure {
    std::string name;
    std::exception_ptr underlying;
};

// The database records migrations this program does not know: a newer
// release wrote it. Such a file is not damaged and must never be replaced.
class NewerSchemaError : public std::runtime_error {
public:
    explicit NewerSchemaError(std::vector<std::string> unknownIdentifiers);
    const std::vector<std::string>& unknownIdentifiers() const { return unknownIdentifiers_; }

private:
    std::vector<std::string> unknownIdentifiers_;
};

class Migrator {
public:
    using Body = std::function<void(SQLite::Database&)>;

    static constexpr const char* bookkeepingTable = "schema_migrations";

    void registerMigration(std::string identifier, Body body);

    // Runs every registered migration not yet applied, in registration
    // order. Throws MigrationFailure for a failing migration body (or its
    // foreign-key check), NewerSchemaError, or the toolkit's own errors.
    void migrate(DatabaseWriter& writer) const;

    // The identifiers recorded in the database, in the order applied.
    static std::vector<std::string> appliedIdentifiers(SQLite::Database& db);

private:
    struct Migration {
        std::string identifier;
        Body body;
    };
    void apply(SQLite::Database& db, const Migration& migration) const;

    std::vector<Migration> migrations_;
};

} // namespace pellmark
