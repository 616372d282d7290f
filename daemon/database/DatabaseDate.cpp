/*
 * Converts between dates and their stored UTC text with integer calendar arithmetic only, so no
 * time zone or locale is consulted. format rounds to whole milliseconds, splits them into days
 * since 1970 and a millisecond of the day, and turns the days into year, month and day; parse
 * checks the layout and ranges and runs the same arithmetic backwards.
 */
#include "daemon/database/DatabaseDate.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace pellmark::DatabaseDate {

namespace {

constexpr std::int64_t millisecondsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// well-known civil-calendar algorithms, exact over the whole int range).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so February and its leap day end the year, and January and
    // February count toward the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
    // 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; parse rejects other months before this is reached.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Reads exactly `count` ASCII digits at `pos`.
bool digits(std::string_view text, std::size_t pos, std::size_t count, unsigned& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

} // namespace

std::string format(Date date) {
    // Adding half a millisecond before floor rounds to the nearest millisecond, with halves going
    // upward.
    const double ms = std::floor(date.timeIntervalSince1970() * 1000.0 + 0.5);
    const auto total = static_cast<std::int64_t>(ms);
    // Division truncates toward zero, so before 1970 the remainder is negative and a day is
    // borrowed: -1 ms gives days -1 and rest 86399999, formatted as 1969-12-31 23:59:59.999.
    std::int64_t days = total / millisecondsPerDay;
    std::int64_t rest = total % millisecondsPerDay;
    if (rest < 0) {
        rest += millisecondsPerDay;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%03lld", static_cast<long long>(y), m,
                  d, static_cast<long long>(rest / 3'600'000), static_cast<long long>(rest / 60'000 % 60),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
    return buffer;
}

std::optional<Date> parse(std::string_view text) {
    unsigned year, month, day, hour = 0, minute = 0, second = 0, millisecond = 0;
    // The size check comes before text[4] and text[7] are read; digits() checks its own bounds.
    if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day)) {
        return std::nullopt;
    }
    const std::size_t length = text.size();
    // Only the lengths of the four accepted forms pass, for example 16 for yyyy-MM-dd HH:mm.
    if (length != 10 && length != 16 && length != 19 && length != 23) return std::nullopt;
    if (length >= 16) {
        if (text[10] != ' ' || !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute)) {
            return std::nullopt;
        }
    }
    if (length >= 19 && (text[16] != ':' || !digits(text, 17, 2, second))) return std::nullopt;
    if (length == 23 && (text[19] != '.' || !digits(text, 20, 3, millisecond))) return std::nullopt;
    // Months, days of the month, hours, minutes and seconds are range checked here, so a second of
    // 60 is refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
        return std::nullopt;
    }
    const std::int64_t ms = daysFromCivil(year, month, day) * millisecondsPerDay + hour * 3'600'000LL +
                            minute * 60'000LL + second * 1000LL + millisecond;
    return Date::fromUnix(static_cast<double>(ms) / 1000.0);
}

Date asStored(Date date) { return *parse(format(date)); }

} // namespace pellmark::DatabaseDate
