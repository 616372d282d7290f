/*
 * Converts a settings row to and from SQL values: columnValues yields key, value and updatedAt in
 * the order of columnNames, and fromRow reads the same three columns back by name.
 */
#include "daemon/database/SettingRecord.hpp"

#include "daemon/database/RowDecoding.hpp"

namespace pellmark {

std::vector<SqlArgument> SettingRecord::columnValues() const { return {key, value, updatedAt}; }

SettingRecord SettingRecord::fromRow(const SQLite::Statement& row) {
    return SettingRecord{
        .key = RowDecoding::string(row, "key"),
        .value = RowDecoding::string(row, "value"),
        .updatedAt = RowDecoding::date(row, "updated_at"),
    };
}

} // namespace pellmark
