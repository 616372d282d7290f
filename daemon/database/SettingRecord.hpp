// One row of `settings`: a setting key's text and its value as JSON text.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "foundation/coding/Date.hpp"
#include "daemon/database/SqlArgument.hpp"

namespace pellmark {

// Its static members (table name, column names, key columns) go with columnValues and fromRow,
// which the repository's generic records functions take for this type.
struct SettingRecord {
    std::string key;
    std::string value;
    Date updatedAt;

    // The enum's values index columnNames, so the two lists must stay in the same order:
    // columnName(Columns::updatedAt) is columnNames[2], "updated_at".
    enum class Columns { key, value, updatedAt };
    static constexpr std::string_view tableName = "settings";
    static constexpr std::array<std::string_view, 3> columnNames = {"key", "value", "updated_at"};
    // The key column alone identifies a row; the repository looks a row up by the key text only.
    static constexpr std::array<std::string_view, 1> primaryKey = {"key"};
    static constexpr std::string_view columnName(Columns column) { return columnNames[static_cast<int>(column)]; }

    std::vector<SqlArgument> columnValues() const;
    static SettingRecord fromRow(const SQLite::Statement& row);

    bool operator==(const SettingRecord&) const = default;
};

} // namespace pellmark
