// Reading rows back into records for the stores' listings and lookups. A
// row that cannot be read (a value of the wrong kind) or does not convert
// (a text this release does not know) is no record: listings leave it out,
// lookups find nothing. Neither is an error.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "daemon/database/RecordPersistence.hpp"
#include "daemon/database/RowDecoding.hpp"

namespace pellmark::records {

// "SELECT <the record's columns> FROM <its table>", for a caller to extend
// with its own clauses.
template <RowRecord R>
std::string selectColumns() {
    return "SELECT " + detail::joinedColumns(R::columnNames) + " FROM " + detail::quoted(R::tableName);
}

// The converted records of every remaining row of the statement.
template <RowRecord R, class Convert>
auto convertedRows(SQLite::Statement& rows, Convert convert) {
    using Value = typename std::invoke_result_t<Convert, const R&>::value_type;
    std::vector<Value> values;
    while (rows.executeStep()) {
        try {
            if (auto value = convert(R::fromRow(rows))) values.push_back(std::move(*value));
        } catch (const RowDecodingError&) {
        }
    }
    return values;
}

// The converted record of the statement's first row, if it has one that converts.
template <RowRecord R, class Convert>
auto firstConvertedRow(SQLite::Statement& rows, Convert convert) -> std::invoke_result_t<Convert, const R&> {
    if (!rows.executeStep()) return std::nullopt;
    try {
        return convert(R::fromRow(rows));
    } catch (const RowDecodingError&) {
        return std::nullopt;
    }
}

} // namespace pellmark::records
