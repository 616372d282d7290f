/*
 * Turns a statistics period into a half-open range of Unix seconds counted back from the start of
 * the local day holding `now`.
 */
#include "core/model/StatsPeriod.hpp"

#include "core/model/DateUtilities.hpp"

namespace pellmark {

StatsDateRange dateRange(StatsPeriod period, Date now) {
    constexpr std::int64_t day = 86400;
    const std::int64_t dayStart = DateUtilities::startOfDayEpoch(now);
    std::int64_t daysBefore = 0;
    switch (period) {
    case StatsPeriod::today: daysBefore = 0; break;
    case StatsPeriod::week: daysBefore = 6; break;
    case StatsPeriod::month: daysBefore = 29; break;
    }
    // For week: start is six days before today's start and end is tomorrow's start, seven days or
    // 604800 seconds in all.
    return StatsDateRange{dayStart - daysBefore * day, dayStart + day};
}

} // namespace pellmark
