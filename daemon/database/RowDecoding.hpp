// Column readers for rows decoded by hand. Each takes the statement standing
// on a row and a column name. A column the row does not carry is a
// decoding error; NULL where a value is required, or a value of a kind that
// cannot be converted, is a conversion error. Both name the column and show
// the row.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "foundation/coding/Date.hpp"
#include "foundation/coding/Value.hpp"

namespace pellmark {

class RowDecodingError : public std::runtime_error {
public:
    enum class Kind { columnNotFound, conversionFailed };

    RowDecodingError(Kind kind, std::string column, const std::string& message);

    Kind kind() const { return kind_; }
    const std::string& column() const { return column_; }

private:
    Kind kind_;
    std::string column_;
};

namespace RowDecoding {

std::int64_t int64(const SQLite::Statement& row, std::string_view column);
// A value outside the 32-bit range is a conversion error.
std::optional<std::int32_t> optionalInt32(const SQLite::Statement& row, std::string_view column);
std::string string(const SQLite::Statement& row, std::string_view column);
std::optional<std::string> optionalString(const SQLite::Statement& row, std::string_view column);
// Text in the stored date form (or its shorter forms), or a number of
// seconds since 1970-01-01 UTC.
Date date(const SQLite::Statement& row, std::string_view column);
std::optional<Date> optionalDate(const SQLite::Statement& row, std::string_view column);
// An integer; true when it is not 0.
bool boolean(const SQLite::Statement& row, std::string_view column);
std::optional<Bytes> optionalBlob(const SQLite::Statement& row, std::string_view column);

// The index of a column of the row, or no value.
std::optional<int> columnIndex(const SQLite::Statement& row, std::string_view column);

} // namespace RowDecoding

} // namespace pellmark
