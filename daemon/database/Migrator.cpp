#include "daemon/database/Migrator.hpp"

#include <algorithm>

#include "daemon/database/Sql.hpp"

namespace pellmark {

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    // A comma goes only before parts after the first: {"a", "b"} gives "a, b", and an empty list
    // gives an empty string.
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// "FOREIGN KEY constraint violated: path_rules row 3 refers to a missing
// application_profiles row"; empty when every reference holds.
std::string foreignKeyViolation(SQLite::Database& db) {
    SQLite::Statement check(db, "PRAGMA foreign_key_check");
    if (!check.executeStep()) return {};
    return "FOREIGN KEY constraint violated: " + check.getColumn(0).getString() + " row " +
           check.getColumn(1).getString() + " refers to a missing " + check.getColumn(2).getString() + " row";
}

} // namespace

NewerSchemaError::NewerSchemaError(std::vector<std::string> unknownIdentifiers)
    : std::runtime_error("The database was written by a newer release (unknown migrations: " +
                         joined(unknownIdentifiers) + ")"),
      unknownIdentifiers_(std::move(unknownIdentifiers)) {}

void Migrator::registerMigration(std::string identifier, Body body) {
    migrations_.push_back({std::move(identifier), std::move(body)});
}

std::vector<std::string> Migrator::appliedIdentifiers(SQLite::Database& db) {
    std::vector<std::string> identifiers;
    // With no bookkeeping table, nothing counts as applied.
    if (!db.tableExists(bookkeepingTable)) return identifiers;
    SQLite::Statement select(db, std::string("SELECT identifier FROM ") + bookkeepingTable + " ORDER BY rowid");
    while (select.executeStep()) identifiers.push_back(select.getColumn(0).getString());
    return identifiers;
}

void Migrator::migrate(DatabaseWriter& writer) const {
    writer.writeWithoutTransaction([&](SQLite::Database& db) {
        db.exec(std::string("CREATE TABLE IF NOT EXISTS ") + bookkeepingTable +
                " (identifier TEXT NOT NULL PRIMARY KEY)");
        const std::vector<std::string> applied = appliedIdentifiers(db);

        std::vector<std::string> unknown;
        for (const auto& identifier : applied) {
            const bool known = std::any_of(migrations_.begin(), migrations_.end(),
                                           [&](const Migration& m) { return m.identifier == identifier; });
            if (!known) unknown.push_back(identifier);
        }
        // This is checked before any migration runs, so a file from a newer release is left
        // untouched.
        if (!unknown.empty()) throw NewerSchemaError(std::move(unknown));

        for (const Migration& migration : migrations_) {
            // Migrations are matched by identifier alone.
            if (std::find(applied.begin(), applied.end(), migration.identifier) != applied.end()) continue;
            apply(db, migration);
        }
    });
}

void Migrator::apply(SQLite::Database& db, const Migration& migration) const {
    // Foreign keys are switched off while a migration rebuilds tables and
    // tested once at its end; the pragma has no effect inside a transaction.
    db.exec("PRAGMA foreign_keys = OFF");
    try {
        runInTransaction(db, "BEGIN IMMEDIATE", [&](SQLite::Database& connection) {
            try {
                migration.body(connection);
                if (std::string violation = foreignKeyViolation(connection); !violation.empty()) {
                    throw std::runtime_error(violation);
                }
            } catch (...) {
                // Only body and check failures become MigrationFailure. A failing bookkeeping
                // insert or COMMIT escapes as the toolkit's own error, and runInTransaction rolls
                // back in either case.
                throw MigrationFailure{migration.identifier, std::current_exception()};
            }
            sql::execute(connection, std::string("INSERT INTO ") + bookkeepingTable + " (identifier) VALUES (?)",
                         {migration.identifier});
        });
    } catch (...) {
        // Enforcement is restored even after a failure, so the writer keeps the setting every
        // connection gets.
        db.exec("PRAGMA foreign_keys = ON");
        throw;
    }
    db.exec("PRAGMA foreign_keys = ON");
}

} // namespace pellmark
