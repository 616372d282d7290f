// The daemon's schema history: eight migrations under fixed identifiers
// (the bookkeeping table keys on these exact texts), registered in order.
// A new database receives all of them; an older one only those it lacks,
// and the conditional steps tolerate tables that already have the newer
// shape. Seed rows are written only by the first migration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "daemon/database/DatabaseWriter.hpp"

namespace pellmark {

// The identifiers in registration order.
const std::vector<std::string_view>& migrationIdentifiers();

// Brings the writer's schema up to date. A failing migration becomes
// DatabaseError::migrationFailed with its identifier (rolled back; the ones
// before it stay applied); any other failure migrationFailed with the name
// "unknown". A database written by a newer release throws NewerSchemaError
// and is left untouched.
void runMigrations(DatabaseWriter& writer);

// The names of a table's columns in table order; empty for no such table.
std::vector<std::string> columnNames(SQLite::Database& db, std::string_view table);

} // namespace pellmark
