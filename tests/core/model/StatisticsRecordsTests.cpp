/*
 * Checks the statistics records DailyStats, StatsSnapshot and DatabaseRecoveryInfo through their
 * JSON forms, the date range each StatsPeriod covers, and StatsError texts. Decoding is checked
 * for which fields are required, which default to zero or null, and which error kind each bad
 * input gives. ScopedTimeZone pins the local zone for the range tests, so day starts are
 * predictable.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/DailyStats.hpp"
#include "core/model/DatabaseRecoveryInfo.hpp"
#include "core/model/DateUtilities.hpp"
#include "core/model/StatsError.hpp"
#include "core/model/StatsPeriod.hpp"
#include "core/model/StatsSnapshot.hpp"
#include "support/ScopedTimeZone.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// Decodes text that must fail and returns only the error kind, for checks that need nothing else.
template <class T>
DecodingError::Kind failureKind(const std::string& text) {
    return decodingFailure<T>(text).kind();
}

// Fields run date, process path, event type, then blocked, allowed, pending, pending-allow,
// pending-deny, total and updatedAt. In this sample, pending 7 is 3 + 4 and total 10 is 1 + 2 + 7.
const DailyStats sampleRow{1710028800, "/usr/bin/ssh", "AUTH_OPEN", 1, 2, 7, 3, 4, 10, 1710030000};

constexpr std::int64_t day = 86400;

} // namespace

TEST(StatisticsRecordsTests, DailyStatsCodingKeepsEveryFieldInOrder) {
    const std::string text = json::encode(sampleRow);
    EXPECT_EQ(text, R"({"date":1710028800,"processPath":"/usr/bin/ssh","eventType":"AUTH_OPEN","blockedCount":1,)"
                    R"("allowedCount":2,"pendingCount":7,"pendingAllowCount":3,"pendingDenyCount":4,"totalEvents":10,)"
                    R"("updatedAt":1710030000})");
    expectRoundTrip(sampleRow);
}

TEST(StatisticsRecordsTests, SplitPendingCountsDefaultToZeroOtherCountsAreRequired) {
    // pendingAllowCount given as null and pendingDenyCount left out both read as 0, while
    // pendingCount keeps its value.
    const auto row = json::decode<DailyStats>(
        R"({"date":1,"processPath":"/p","eventType":"AUTH_OPEN","blockedCount":1,"allowedCount":2,)"
        R"("pendingCount":3,"pendingAllowCount":null,"totalEvents":6,"updatedAt":9})");
    EXPECT_EQ(row.pendingAllowCount, 0);
    EXPECT_EQ(row.pendingDenyCount, 0);
    EXPECT_EQ(row.pendingCount, 3);

    // Without pendingCount the row is refused; only the two split counts have a default.
    EXPECT_EQ(failureKind<DailyStats>(R"({"date":1,"processPath":"/p","eventType":"AUTH_OPEN","blockedCount":1,)"
                                        R"("allowedCount":2,"totalEvents":6,"updatedAt":9})"),
              DecodingError::Kind::keyNotFound);
    // The date must be an integer, so text gives typeMismatch.
    EXPECT_EQ(failureKind<DailyStats>(R"({"date":"today","processPath":"/p","eventType":"AUTH_OPEN","blockedCount":1,)"
                                        R"("allowedCount":2,"pendingCount":3,"totalEvents":6,"updatedAt":9})"),
              DecodingError::Kind::typeMismatch);

    const auto snapshot = json::decode<StatsSnapshot>(
        R"({"period":"week","blockedCount":1,"allowedCount":2,"pendingCount":3,"totalEvents":6,)"
        R"("startDate":10,"endDate":20})");
    // A snapshot without the split counts reads them as 0, the fifth and sixth constructor values.
    EXPECT_EQ(snapshot, (StatsSnapshot{StatsPeriod::week, 1, 2, 3, 0, 0, 6, 10, 20}));
    // endDate is required.
    EXPECT_EQ(failureKind<StatsSnapshot>(R"({"period":"week","blockedCount":1,"allowedCount":2,"pendingCount":3,)"
                                           R"("totalEvents":6,"startDate":10})"),
              DecodingError::Kind::keyNotFound);
}

TEST(StatisticsRecordsTests, StatsSnapshotWritesItsPeriodAsText) {
    const StatsSnapshot snapshot{StatsPeriod::week, 1, 2, 7, 3, 4, 10, 100, 200};
    const std::string text = json::encode(snapshot);
    EXPECT_EQ(text, R"({"period":"week","blockedCount":1,"allowedCount":2,"pendingCount":7,"pendingAllowCount":3,)"
                    R"("pendingDenyCount":4,"totalEvents":10,"startDate":100,"endDate":200})");
    expectRoundTrip(snapshot);

    // Period text must match exactly. Wrong case, a trailing space and the unknown "year" are each
    // refused, by enumFromRaw and as dataCorrupted when decoding a snapshot.
    for (const char* period : {"Week", "week ", "WEEK", "year"}) {
        EXPECT_FALSE(enumFromRaw<StatsPeriod>(period)) << period;
        EXPECT_EQ(failureKind<StatsSnapshot>(std::string(R"({"period":")") + period +
                                               R"(","blockedCount":1,"allowedCount":2,"pendingCount":3,)"
                                               R"("totalEvents":6,"startDate":10,"endDate":20})"),
                  DecodingError::Kind::dataCorrupted);
    }
}

TEST(StatisticsRecordsTests, PeriodRangesEndWithTheCurrentDay) {
    const ScopedTimeZone zone("EET-2");
    // 10:00 local on 10 March 2024; that day began at 22:00 UTC on 9 March.
    const std::int64_t midnight = 1710028800 - 2 * 3600;
    // now is ten hours past local midnight, in a zone at UTC+2 with no daylight saving.
    const Date now = Date::fromUnix(static_cast<double>(midnight + 10 * 3600));
    // Every range ends at the next local midnight. week starts 518400 s (6 days) earlier, so it
    // spans 7 days. month starts 2505600 s (29 days) earlier, so it spans 30 days.
    EXPECT_EQ(dateRange(StatsPeriod::today, now), (StatsDateRange{midnight, midnight + day}));
    EXPECT_EQ(dateRange(StatsPeriod::week, now), (StatsDateRange{midnight - 518400, midnight + day}));
    EXPECT_EQ(dateRange(StatsPeriod::month, now), (StatsDateRange{midnight - 2505600, midnight + day}));

    // One second before midnight and midnight itself fall on different days.
    const auto lastSecond = dateRange(StatsPeriod::today, Date::fromUnix(static_cast<double>(midnight - 1)));
    const auto firstSecond = dateRange(StatsPeriod::today, Date::fromUnix(static_cast<double>(midnight)));
    // One second across midnight shifts both ends of today's range by exactly one day.
    EXPECT_EQ(firstSecond.start - lastSecond.start, day);
    EXPECT_EQ(firstSecond.end - lastSecond.end, day);
}

TEST(StatisticsRecordsTests, WeekRangeStepsFixedDaysAcrossDaylightSavingChanges) {
    // Central European time: clocks go back at 03:00 on 27 October 2024 and
    // forward at 02:00 on 31 March 2024.
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Here the week start is today's local midnight minus exactly 6 × 86400 s. Across the autumn
    // change that lands at 01:00 local on 24 October, one hour after that day's midnight, hence
    // oct24 + 3600.
    const Date afterFallBack = Date::fromUnix(1730246400.0 + 12 * 3600); // 30 Oct, noon UTC
    const std::int64_t oct30 = DateUtilities::startOfDayEpoch(afterFallBack);
    const std::int64_t oct24 = DateUtilities::startOfDayEpoch(Date::fromUnix(static_cast<double>(oct30 - 6 * day)));
    EXPECT_EQ(dateRange(StatsPeriod::week, afterFallBack).start, oct24 + 3600);

    const Date afterSpringForward = Date::fromUnix(1712016000.0 + 12 * 3600); // 2 April, noon UTC
    const std::int64_t apr2 = DateUtilities::startOfDayEpoch(afterSpringForward);
    // apr2 − 6 days is 23:00 local on 26 March, so adding 7200 s moves the probe into 27 March for
    // startOfDayEpoch. The week start is apr2 − 6 × 86400, one hour before 27 March's midnight,
    // hence mar27 − 3600.
    const std::int64_t mar27 = DateUtilities::startOfDayEpoch(Date::fromUnix(static_cast<double>(apr2 - 6 * day + 7200)));
    EXPECT_EQ(dateRange(StatsPeriod::week, afterSpringForward).start, mar27 - 3600);
}

TEST(StatisticsRecordsTests, StatsErrorDescriptions) {
    // The text is the kind's prefix followed by the detail, and what() and errorDescription() give
    // the same form. Errors of different kinds with the same detail are unequal.
    const auto error = StatsError::invalidProcessPath("Process path cannot be empty");
    EXPECT_STREQ(error.what(), "Invalid process path: Process path cannot be empty");
    EXPECT_EQ(StatsError::invalidEventType("x").errorDescription(), "Invalid event type: x");
    EXPECT_NE(StatsError::invalidEventType("x"), StatsError::invalidProcessPath("x"));
    EXPECT_EQ(StatsError::invalidEventType("x"), StatsError::invalidEventType("x"));
}

TEST(StatisticsRecordsTests, RecoveryInfoCoding) {
    // migrationName is nullopt here, and it is left out of the encoded text rather than written as
    // null.
    const DatabaseRecoveryInfo openFailure{"2024-03-10T08:15:00Z", "pellmark.db.corrupt-1710058500",
                                           DatabaseRecoveryInfo::Kind::openFailure, "file is not a database",
                                           std::nullopt, true};
    const std::string text = json::encode(openFailure);
    EXPECT_EQ(text, R"({"occurredAt":"2024-03-10T08:15:00Z","archivedFilename":"pellmark.db.corrupt-1710058500",)"
                    R"("kind":"openFailure","detail":"file is not a database","isPendingAcknowledgment":true})");
    expectRoundTrip(openFailure);

    // An explicit null migrationName reads as nullopt.
    const auto withNull = json::decode<DatabaseRecoveryInfo>(
        R"({"occurredAt":"t","archivedFilename":"f","kind":"migrationFailure","detail":"d",)"
        R"("migrationName":null,"isPendingAcknowledgment":false})");
    EXPECT_EQ(withNull.migrationName, std::nullopt);
    EXPECT_EQ(withNull.kind, DatabaseRecoveryInfo::Kind::migrationFailure);

    DatabaseRecoveryInfo migration = openFailure;
    migration.kind = DatabaseRecoveryInfo::Kind::migrationFailure;
    migration.migrationName = "v7_alert_groups";
    expectRoundTrip(migration);

    // The kind text is case-sensitive.
    EXPECT_EQ(failureKind<DatabaseRecoveryInfo>(R"({"occurredAt":"t","archivedFilename":"f","kind":"OpenFailure",)"
                                                  R"("detail":"d","isPendingAcknowledgment":false})"),
              DecodingError::Kind::dataCorrupted);
    // With isPendingAcknowledgment absent, decoding fails with keyNotFound, so that flag has no
    // default.
    EXPECT_EQ(failureKind<DatabaseRecoveryInfo>(R"({"occurredAt":"t","archivedFilename":"f","kind":"unknown",)"
                                                  R"("detail":"d"})"),
              DecodingError::Kind::keyNotFound);
}
