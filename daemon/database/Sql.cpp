/*
 * Thin helpers over SQLiteCpp statements. prepare compiles the text and binds each argument in
 * order, and execute, fetchInteger and fetchText each build on prepare and then step the
 * statement.
 */
#include "daemon/database/Sql.hpp"

#include <sqlite3.h>

namespace pellmark::sql {

SQLite::Statement prepare(SQLite::Database& db, std::string_view text, const Arguments& arguments) {
    SQLite::Statement statement(db, std::string(text));
    // SQLite parameters count from 1, so argument i binds to index i + 1.
    for (std::size_t i = 0; i < arguments.size(); ++i) arguments[i].bind(statement, static_cast<int>(i) + 1);
    return statement;
}

void rebind(SQLite::Statement& statement, const Arguments& arguments) {
    // reset lets a statement that has already been stepped run again; clearBindings sets to NULL
    // any parameter the new arguments leave out.
    statement.reset();
    statement.clearBindings();
    for (std::size_t i = 0; i < arguments.size(); ++i) arguments[i].bind(statement, static_cast<int>(i) + 1);
}

int execute(SQLite::Database& db, std::string_view text, const Arguments& arguments) {
    SQLite::Statement statement = prepare(db, text, arguments);
    // Steps through every result row and discards it until the statement is done.
    while (statement.executeStep()) {
    }
    // getChanges reports the rows changed by the latest INSERT, UPDATE or DELETE on this
    // connection.
    return db.getChanges();
}

std::optional<std::int64_t> fetchInteger(SQLite::Database& db, std::string_view text, const Arguments& arguments) {
    SQLite::Statement statement = prepare(db, text, arguments);
    if (!statement.executeStep()) return std::nullopt;
    const SQLite::Column column = statement.getColumn(0);
    // A REAL, TEXT or BLOB value gives nothing rather than being converted.
    if (column.getType() != SQLITE_INTEGER) return std::nullopt;
    return column.getInt64();
}

std::optional<std::string> fetchText(SQLite::Database& db, std::string_view text, const Arguments& arguments) {
    SQLite::Statement statement = prepare(db, text, arguments);
    if (!statement.executeStep()) return std::nullopt;
    const SQLite::Column column = statement.getColumn(0);
    if (column.isNull()) return std::nullopt;
    return column.getString();
}

} // namespace pellmark::sql
