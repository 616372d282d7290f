// The record operations on row records: insert, update, save, delete and
// fetch by primary key. A row record names its table, its columns in field
// order, its primary-key columns, gives its values in column order and is
// built from a row:
//
//   static constexpr std::string_view tableName;
//   static constexpr std::array<std::string_view, N> columnNames;
//   static constexpr std::array<std::string_view, K> primaryKey;
//   std::vector<SqlArgument> columnValues() const;
//   static R fromRow(const SQLite::Statement& row);   // may throw RowDecodingError
//
// Table and column names are the records' own constants; every value is
// bound.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "daemon/database/Sql.hpp"

namespace pellmark {

template <class R>
concept RowRecord = requires(const R& record, const SQLite::Statement& row) {
    { R::tableName } -> std::convertible_to<std::string_view>;
    R::columnNames.size();
    R::primaryKey.size();
    { record.columnValues() } -> std::same_as<std::vector<SqlArgument>>;
    { R::fromRow(row) } -> std::same_as<R>;
};

// The clause a write carries when it meets a uniqueness conflict; none is
// SQLite's default (the statement fails).
enum class ConflictResolution { none, replace, ignore };

namespace records {

namespace detail {

std::string_view conflictClause(ConflictResolution conflict);
std::string quoted(std::string_view name);

template <class Names>
std::string joinedColumns(const Names& names, std::string_view suffix = {}, std::string_view separator = ", ") {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += separator;
        text += quoted(name);
        text += suffix;
    }
    return text;
}

template <RowRecord R>
sql::Arguments primaryKeyValues(const R& record) {
    const std::vector<SqlArgument> values = record.columnValues();
    sql::Arguments key;
    for (const auto& keyColumn : R::primaryKey) {
        for (std::size_t i = 0; i < R::columnNames.size(); ++i) {
            if (R::columnNames[i] == keyColumn) key.push_back(values[i]);
        }
    }
    return key;
}

} // namespace detail

template <RowRecord R>
void insert(SQLite::Database& db, const R& record, ConflictResolution conflict = ConflictResolution::none) {
    std::string placeholders;
    for (std::size_t i = 0; i < R::columnNames.size(); ++i) placeholders += i == 0 ? "?" : ", ?";
    sql::execute(db,
                 "INSERT " + std::string(detail::conflictClause(conflict)) + "INTO " + detail::quoted(R::tableName) +
                     " (" + detail::joinedColumns(R::columnNames) + ") VALUES (" + placeholders + ")",
                 record.columnValues());
}

// Writes every column of the row that has the record's primary key; false
// when no row has it.
template <RowRecord R>
bool update(SQLite::Database& db, const R& record, ConflictResolution conflict = ConflictResolution::none) {
    sql::Arguments arguments = record.columnValues();
    for (auto& value : detail::primaryKeyValues(record)) arguments.push_back(std::move(value));
    const int changed = sql::execute(db,
                                     "UPDATE " + std::string(detail::conflictClause(conflict)) +
                                         detail::quoted(R::tableName) + " SET " +
                                         detail::joinedColumns(R::columnNames, " = ?") + " WHERE " +
                                         detail::joinedColumns(R::primaryKey, " = ?", " AND "),
                                     arguments);
    return changed > 0;
}

// Update, or insert when no row has the record's key.
template <RowRecord R>
void save(SQLite::Database& db, const R& record, ConflictResolution conflict = ConflictResolution::none) {
    if (!update(db, record, conflict)) insert(db, record, conflict);
}

// Deletes the row with the record's primary key; false when there was none.
template <RowRecord R>
bool deleteOne(SQLite::Database& db, const R& record) {
    return sql::execute(db,
                        "DELETE FROM " + detail::quoted(R::tableName) + " WHERE " +
                            detail::joinedColumns(R::primaryKey, " = ?", " AND "),
                        detail::primaryKeyValues(record)) > 0;
}

// The row whose single-column primary key equals `key`, or nothing.
template <RowRecord R>
    requires(R::primaryKey.size() == 1)
std::optional<R> fetchOne(SQLite::Database& db, const SqlArgument& key) {
    SQLite::Statement select = sql::prepare(db,
                                            "SELECT " + detail::joinedColumns(R::columnNames) + " FROM " +
                                                detail::quoted(R::tableName) + " WHERE " +
                                                detail::quoted(R::primaryKey[0]) + " = ?",
                                            {key});
    if (!select.executeStep()) return std::nullopt;
    return R::fromRow(select);
}

// Every row, in no particular order.
template <RowRecord R>
std::vector<R> fetchAll(SQLite::Database& db) {
    SQLite::Statement select(db, "SELECT " + detail::joinedColumns(R::columnNames) + " FROM " +
                                     detail::quoted(R::tableName));
    std::vector<R> rows;
    while (select.executeStep()) rows.push_back(R::fromRow(select));
    return rows;
}

} // namespace records

} // namespace pellmark
