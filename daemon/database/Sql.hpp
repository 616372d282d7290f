// Statement helpers over a connection: execute with bound arguments, fetch
// one value. Bodies given to the database manager use these (or SQLiteCpp
// directly) on the connection they receive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "daemon/database/SqlArgument.hpp"

namespace pellmark::sql {

using Arguments = std::vector<SqlArgument>;

// A prepared statement with the arguments bound in order.
SQLite::Statement prepare(SQLite::Database& db, std::string_view text, const Arguments& arguments = {});
// Binds the arguments afresh to a statement that is reset first.
void rebind(SQLite::Statement& statement, const Arguments& arguments);

// Runs a statement to completion; returns the number of rows it changed.
int execute(SQLite::Database& db, std::string_view text, const Arguments& arguments = {});

// The first column of the first row; nothing when there is no row or it is
// NULL or not an integer.
std::optional<std::int64_t> fetchInteger(SQLite::Database& db, std::string_view text,
                                         const Arguments& arguments = {});
// The same for text.
std::optional<std::string> fetchText(SQLite::Database& db, std::string_view text, const Arguments& arguments = {});

} // namespace pellmark::sql
