/*
 * Checks how a date-range index sets an activity filter's bounds. Index 0 starts at local midnight
 * of the given day, 1 and 2 go back seven and thirty calendar days at the same wall-clock time,
 * and any other index clears both bounds. Each test runs in a fixed time zone, and the zone in use
 * before it is put back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/dashboard/DateRangeFilter.hpp"

using namespace pellmark;

namespace {

// The tests pin the zone so that daylight-saving changes fall on known days.
class DateRangeFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        // Local-time conversions read TZ only after tzset, so both calls are needed.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        // A TZ that was unset before, or set but empty, is left unset afterwards.
        if (saved_.empty()) unsetenv("TZ");
        else setenv("TZ", saved_.c_str(), 1);
        tzset();
    }

private:
    std::string saved_;
};

// 2024-04-02 00:00:05 in Berlin (summer time, UTC+2).
const Date justAfterMidnight = Date::fromUnix(1712008805.0);

TEST_F(DateRangeFilterTest, TodayStartsAtLocalMidnight) {
    ActivityFilter filter;
    applyDateRange(filter, 0, justAfterMidnight);
    ASSERT_TRUE(filter.startDate);
    EXPECT_DOUBLE_EQ(justAfterMidnight.timeIntervalSince(*filter.startDate), 5.0);
    // A moment 23 h 59 min later on the same day still gives the same midnight, 5 s before the
    // first time.
    applyDateRange(filter, 0, justAfterMidnight.addingTimeInterval(23 * 3600 + 59 * 60));
    EXPECT_DOUBLE_EQ(justAfterMidnight.timeIntervalSince(*filter.startDate), 5.0);
}

TEST_F(DateRangeFilterTest, SevenDaysBackKeepsTheWallClockAcrossTheChangeToSummerTime) {
    ActivityFilter filter;
    applyDateRange(filter, 1, justAfterMidnight);
    ASSERT_TRUE(filter.startDate);
    // 2024-03-31 lost an hour, so seven calendar days are an hour short of 7 x 86,400 s.
    EXPECT_DOUBLE_EQ(justAfterMidnight.timeIntervalSince(*filter.startDate), 7 * 86400.0 - 3600.0);
    applyDateRange(filter, 2, justAfterMidnight);
    // Thirty days back also crosses the same change, so the span is again one hour short.
    EXPECT_DOUBLE_EQ(justAfterMidnight.timeIntervalSince(*filter.startDate), 30 * 86400.0 - 3600.0);
}

TEST_F(DateRangeFilterTest, OtherIndicesClearBothBoundsAndLeaveTheRest) {
    // Indices past the end and negative ones clear both dates and keep the search and the
    // system-path setting.
    for (const int index : {3, -1, 7}) {
        ActivityFilter filter;
        filter.startDate = justAfterMidnight;
        filter.endDate = justAfterMidnight;
        filter.searchQuery = "ssh";
        filter.excludeSystemPaths = true;
        applyDateRange(filter, index, justAfterMidnight);
        EXPECT_FALSE(filter.startDate);
        EXPECT_FALSE(filter.endDate);
        EXPECT_EQ(filter.searchQuery, "ssh");
        EXPECT_TRUE(filter.excludeSystemPaths);
    }
    ActivityFilter bounded;
    bounded.endDate = justAfterMidnight;
    // Setting a start date also clears any end date that was there before.
    applyDateRange(bounded, 0, justAfterMidnight);
    EXPECT_FALSE(bounded.endDate);
}

} // namespace
