#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/model/DateUtilities.hpp"
#include "support/ScopedTimeZone.hpp"

using namespace pellmark;
using pellmark::testing::ScopedTimeZone;

namespace {

// 2024-03-10 00:00:00 UTC.
constexpr double march10 = 1710028800.0;

} // namespace

TEST(DateUtilitiesTests, LateEveningBelongsToItsOwnLocalDay) {
    // Two hours east of UTC (POSIX zone strings count westwards).
    const ScopedTimeZone zone("EET-2");
    // 23:30 local on 10 March is 21:30 UTC; that day began at 22:00 UTC on 9 March.
    const Date lateEvening = Date::fromUnix(march10 + 21.5 * 3600);
    EXPECT_EQ(DateUtilities::startOfDayEpoch(lateEvening), march10 - 2 * 3600);
    // 00:30 local on 11 March is already the next day.
    const Date pastMidnight = Date::fromUnix(march10 + 22.5 * 3600);
    EXPECT_EQ(DateUtilities::startOfDayEpoch(pastMidnight), march10 + 22 * 3600);
    // The first second of the day is its own start, fraction or not.
    EXPECT_EQ(DateUtilities::startOfDayEpoch(Date::fromUnix(march10 - 2 * 3600 + 0.75)), march10 - 2 * 3600);
}

TEST(DateUtilitiesTests, ReadsTheTimeZoneOnEveryCall) {
    const Date noon = Date::fromUnix(march10 + 12 * 3600);
    {
        const ScopedTimeZone zone("UTC0");
        EXPECT_EQ(DateUtilities::startOfDayEpoch(noon), march10);
    }
    {
        const ScopedTimeZone zone("XST5");
        EXPECT_EQ(DateUtilities::startOfDayEpoch(noon), march10 + 5 * 3600);
    }
}

TEST(DateUtilitiesTests, DayWhoseMidnightIsSkippedStartsAtItsFirstSecond) {
    // Three hours west of UTC, summer time (two hours west) from 00:00 on the
    // first Sunday of November: 2018-11-04 has no 00:00, it starts at 01:00
    // local, which is 03:00 UTC.
    const ScopedTimeZone zone("AAA3BBB,M11.1.0/0,M2.3.0/0");
    const double nov4 = 1541289600.0; // 2018-11-04 00:00:00 UTC
    EXPECT_EQ(DateUtilities::startOfDayEpoch(Date::fromUnix(nov4 + 15 * 3600)), nov4 + 3 * 3600);
}

TEST(DateUtilitiesTests, WorksBeforeNineteenSeventy) {
    const ScopedTimeZone zone("UTC0");
    const double day = -86400.0 * 365; // 1969-01-01
    EXPECT_EQ(DateUtilities::startOfDayEpoch(Date::fromUnix(day + 3600.5)), day);
}
