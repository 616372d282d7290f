// The stored form of dates: "yyyy-MM-dd HH:mm:ss.SSS" in UTC with ASCII
// digits, whatever the machine's locale or time zone. Text comparison of two
// such values orders them in time, which the stores' range queries rely on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/coding/Date.hpp"

namespace pellmark::DatabaseDate {

// Rounded to the nearest millisecond.
std::string format(Date date);

// Accepts "yyyy-MM-dd", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss" and
// "yyyy-MM-dd HH:mm:ss.SSS", read in UTC; anything else (a time of day alone
// included) is no date.
std::optional<Date> parse(std::string_view text);

// The date as a row stored now will read back: rounded to the millisecond.
// A store that answers with what it just wrote answers with this, so the
// answer equals every later read of the row.
Date asStored(Date date);

// 1970-01-01 00:00:00 UTC, the date of the seeded rows.
inline constexpr Date epoch = Date::fromUnix(0);

} // namespace pellmark::DatabaseDate
