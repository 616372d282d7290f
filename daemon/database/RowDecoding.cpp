/*
 * Reads typed values out of the current row of a SQLite statement by column name. Each reader
 * finds the column by scanning the row's names, checks SQLite's storage class and converts it to
 * the C++ type. When a required column is absent or its value cannot be converted, it throws
 * RowDecodingError carrying the column name and a printed copy of the whole row. The optional
 * readers return no value for an absent column or for NULL before handing off to the matching
 * required reader, so only non-NULL values reach the conversion checks.
 */
#include "daemon/database/RowDecoding.hpp"

#include <cmath>
#include <limits>

#include <sqlite3.h>

#include "daemon/database/DatabaseDate.hpp"

namespace pellmark {

// The message becomes what(); kind and column let a caller tell a missing column from a bad value
// without parsing text.
RowDecodingError::RowDecodingError(Kind kind, std::string column, const std::string& message)
    : std::runtime_error(message), kind_(kind), column_(std::move(column)) {}

namespace RowDecoding {

namespace {

// "[id:'A1...', type:0, ...]": the row as a reader of a log can follow it.
std::string describeRow(const SQLite::Statement& row) {
    std::string text = "[";
    for (int i = 0; i < row.getColumnCount(); ++i) {
        if (i > 0) text += ", ";
        text += row.getColumnName(i);
        text += ':';
        // Each column is read in statement order, so the printed row follows the SELECT list.
        const SQLite::Column value = row.getColumn(i);
        switch (value.getType()) {
        case SQLITE_NULL: text += "NULL"; break;
        case SQLITE_TEXT: text += "'" + value.getString() + "'"; break;
        // A blob is shown only by its length, so no binary bytes enter the message.
        case SQLITE_BLOB: text += "<" + std::to_string(value.getBytes()) + " bytes>"; break;
        // Integers and floats go through SQLite's own text conversion.
        default: text += value.getString(); break;
        }
    }
    return text + "]";
}

SQLite::Column column(const SQLite::Statement& row, std::string_view name) {
    const auto index = columnIndex(row, name);
    if (!index) {
        throw RowDecodingError(RowDecodingError::Kind::columnNotFound, std::string(name),
                               "column not found: " + std::string(name) + " in row " + describeRow(row));
    }
    return row.getColumn(*index);
}

// Marked noreturn so that int64, date and boolean may end right after calling it with no return
// statement.
[[noreturn]] void conversionFailed(const SQLite::Statement& row, std::string_view name, std::string_view wanted) {
    throw RowDecodingError(RowDecodingError::Kind::conversionFailed, std::string(name),
                           "could not convert column " + std::string(name) + " to " + std::string(wanted) +
                               " in row " + describeRow(row));
}

// Accepts INTEGER, or a FLOAT with no fractional part: 3.0 gives 3, 3.5 gives nothing. TEXT, BLOB
// and NULL give nothing.
std::optional<std::int64_t> integerValue(const SQLite::Column& value) {
    if (value.getType() == SQLITE_INTEGER) return value.getInt64();
    if (value.getType() == SQLITE_FLOAT) {
        const double real = value.getDouble();
        // The ±9.2e18 bound stays inside the int64 range (about ±9.22e18), so the cast cannot
        // overflow.
        if (std::trunc(real) == real && real >= -9.2e18 && real <= 9.2e18) return static_cast<std::int64_t>(real);
    }
    return std::nullopt;
}

// Numbers are taken as Unix seconds and text goes to DatabaseDate::parse. NULL and BLOB give
// nothing, so a required date that is NULL becomes a conversion error.
std::optional<Date> dateValue(const SQLite::Column& value) {
    switch (value.getType()) {
    case SQLITE_INTEGER: return Date::fromUnix(static_cast<double>(value.getInt64()));
    case SQLITE_FLOAT: return Date::fromUnix(value.getDouble());
    case SQLITE_TEXT: return DatabaseDate::parse(value.getString());
    default: return std::nullopt;
    }
}

} // namespace

// The comparison is exact and case-sensitive; with duplicate names the first match wins.
std::optional<int> columnIndex(const SQLite::Statement& row, std::string_view name) {
    for (int i = 0; i < row.getColumnCount(); ++i) {
        if (name == row.getColumnName(i)) return i;
    }
    return std::nullopt;
}

// NULL fails here, because integerValue returns nothing for it.
std::int64_t int64(const SQLite::Statement& row, std::string_view name) {
    if (auto value = integerValue(column(row, name))) return *value;
    conversionFailed(row, name, "Int64");
}

std::optional<std::int32_t> optionalInt32(const SQLite::Statement& row, std::string_view name) {
    const auto index = columnIndex(row, name);
    if (!index || row.getColumn(*index).isNull()) return std::nullopt;
    const auto value = integerValue(row.getColumn(*index));
    // The value is range-checked before narrowing: 3000000000 is a conversion error, not a wrapped
    // negative.
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        conversionFailed(row, name, "Int32");
    }
    return static_cast<std::int32_t>(*value);
}

std::string string(const SQLite::Statement& row, std::string_view name) {
    const SQLite::Column value = column(row, name);
    // Only TEXT passes; an INTEGER column is not turned into its digits.
    if (value.getType() != SQLITE_TEXT) conversionFailed(row, name, "String");
    return value.getString();
}

std::optional<std::string> optionalString(const SQLite::Statement& row, std::string_view name) {
    const auto index = columnIndex(row, name);
    if (!index || row.getColumn(*index).isNull()) return std::nullopt;
    return string(row, name);
}

Date date(const SQLite::Statement& row, std::string_view name) {
    if (auto value = dateValue(column(row, name))) return *value;
    conversionFailed(row, name, "Date");
}

std::optional<Date> optionalDate(const SQLite::Statement& row, std::string_view name) {
    const auto index = columnIndex(row, name);
    if (!index || row.getColumn(*index).isNull()) return std::nullopt;
    return date(row, name);
}

// Any non-zero integer is true, so 2 and 1.0 both give true; text such as 'true' fails.
bool boolean(const SQLite::Statement& row, std::string_view name) {
    if (auto value = integerValue(column(row, name))) return *value != 0;
    conversionFailed(row, name, "Bool");
}

std::optional<Bytes> optionalBlob(const SQLite::Statement& row, std::string_view name) {
    const auto index = columnIndex(row, name);
    if (!index || row.getColumn(*index).isNull()) return std::nullopt;
    const SQLite::Column value = row.getColumn(*index);
    // TEXT is accepted as well as BLOB, and its raw bytes are copied.
    if (value.getType() != SQLITE_BLOB && value.getType() != SQLITE_TEXT) conversionFailed(row, name, "Data");
    const auto* bytes = static_cast<const std::uint8_t*>(value.getBlob());
    return Bytes(bytes, bytes + value.getBytes());
}

} // namespace RowDecoding

} // namespace pellmark
