#include "app/dashboard/DateRangeFilter.hpp"

#include <cmath>
#include <ctime>
#include <optional>

namespace pellmark {

namespace {

// mktime normalises the moved fields and, with tm_isdst -1, picks the
// offset in force on the new day, which is calendar-day arithmetic.
std::optional<Date> localShift(Date now, int days, bool toMidnight) {
    const double unix = now.timeIntervalSince1970();
    const double whole = std::floor(unix);
    const auto seconds = static_cast<std::time_t>(whole);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return std::nullopt;
    local.tm_mday -= days;
    if (toMidnight) local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    const std::time_t moved = std::mktime(&local);
    if (moved == static_cast<std::time_t>(-1)) return std::nullopt;
    const double fraction = toMidnight ? 0.0 : unix - whole;
    return Date::fromUnix(static_cast<double>(moved) + fraction);
}

} // namespace

void applyDateRange(ActivityFilter& filter, int index, Date now) {
    switch (index) {
    case 0: filter.startDate = localShift(now, 0, true); break;
    case 1: filter.startDate = localShift(now, 7, false); break;
    case 2: filter.startDate = localShift(now, 30, false); break;
    default: filter.startDate.reset(); break;
    }
    filter.endDate.reset();
}

} // namespace pellmark
