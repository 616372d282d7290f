// Rewrites one row from its row record, setting only the columns the table
// has in the live schema (asked of the database each time), so a record
// that knows a column a not-yet-migrated table lacks still updates the rest.
// The primary key selects the row and is not rewritten; no row with that key
// is an error.
#pragma once

#include <algorithm>
#include <string>

#include "daemon/database/DatabaseError.hpp"
#include "daemon/database/DatabaseMigrations.hpp"
#include "daemon/database/RecordPersistence.hpp"

namespace pellmark::records {

template <RowRecord R>
    requires(R::primaryKey.size() == 1)
void updateLiveColumns(SQLite::Database& db, const R& record) {
    const std::vector<std::string> live = columnNames(db, R::tableName);
    const std::vector<SqlArgument> values = record.columnValues();
    std::string assignments;
    sql::Arguments arguments;
    std::optional<SqlArgument> key;
    for (std::size_t i = 0; i < R::columnNames.size(); ++i) {
        const std::string_view column = R::columnNames[i];
        if (column == R::primaryKey[0]) {
            key = values[i];
            continue;
        }
        if (std::find(live.begin(), live.end(), column) == live.end()) continue;
        if (!assignments.empty()) assignments += ", ";
        assignments += detail::quoted(column) + " = ?";
        arguments.push_back(values[i]);
    }
    arguments.push_back(*key);
    const int changed = sql::execute(db,
                                     "UPDATE " + detail::quoted(R::tableName) + " SET " + assignments + " WHERE " +
                                         detail::quoted(R::primaryKey[0]) + " = ?",
                                     arguments);
    if (changed == 0) {
        throw DatabaseError::notFound("Record", "no row of " + std::string(R::tableName) + " has that primary key");
    }
}

} // namespace pellmark::records
