/*
 * Tests the daily statistics path. StatsBatcher gathers counts per day, process and event type in
 * memory, and flush adds them to daily_stats rows. StatsRepository records single events, sums
 * rows into period snapshots and filtered totals, and deletes old days. The fixture fixes the time
 * zone to UTC and fixes the batcher's clock, so day boundaries and stored update times are known.
 * A failed flush must keep its counts for the next try, and the periodic flush must not keep the
 * batcher alive.
 */
#include <gtest/gtest.h>

#include "foundation/coding/JsonCoding.hpp"
#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "core/model/StatsError.hpp"
#include "daemon/database/DailyStatsRecord.hpp"
#include "daemon/database/RecordPersistence.hpp"
#include "daemon/database/SchemaTables.hpp"
#include "daemon/database/StatsBatcher.hpp"
#include "daemon/database/StatsRepository.hpp"
#include "support/ScopedTimeZone.hpp"
#include "support/DecisionSamples.hpp"

using namespace pellmark;

namespace {

using pellmark::testing::deferredAllow;
using pellmark::testing::deferredDeny;

// 2025-03-10 00:00:00 UTC and times of that day.
constexpr std::int64_t day = 1741564800;
const Date noon = Date::fromUnix(day + 43200.75);

StatsKey key(std::int64_t date, const char* process = "/usr/bin/ssh", const char* type = "AUTH_OPEN") {
    return StatsKey{date, process, type};
}

class StatisticsTests : public ::testing::Test {
protected:
    pellmark::testing::ScopedTimeZone utc{"UTC0"};
    std::shared_ptr<DatabaseManager> manager = std::make_shared<DatabaseManager>();
    StatsRepository repository{manager};
    // The clock returns day + 99.9, and flushed rows store updated_at as day + 99, the whole
    // seconds.
    std::shared_ptr<StatsBatcher> batcher = std::make_shared<StatsBatcher>([] { return Date::fromUnix(day + 99.9); });

    std::vector<DailyStatsRecord> rows() {
        auto all = manager->read([](SQLite::Database& db) { return records::fetchAll<DailyStatsRecord>(db); });
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            // Rows are sorted by their key columns so comparisons do not depend on the order the
            // table returns them.
            return std::tie(a.date, a.processPath, a.eventType) < std::tie(b.date, b.processPath, b.eventType);
        });
        return all;
    }

    void addRow(std::int64_t date, const char* process, std::int64_t blocked, std::int64_t allowed,
                std::int64_t pendingAllow, std::int64_t pendingDeny) {
        // Pending is the sum of pending allow and pending deny, and total is the sum of all four
        // counts, matching how flushed rows keep them. updated_at is 0.
        const DailyStatsRecord row{date,         process,     "AUTH_OPEN",
                                   blocked,      allowed,     pendingAllow + pendingDeny,
                                   pendingAllow, pendingDeny, blocked + allowed + pendingAllow + pendingDeny,
                                   0};
        manager->write([&](SQLite::Database& db) { records::insert(db, row); });
    }
};

} // namespace

TEST_F(StatisticsTests, FlushAddsBatchesToTheRows) {
    batcher->record(key(day), Decision::allow(), 2);
    batcher->record(key(day), deferredDeny, 3);
    batcher->record(key(day, "/usr/bin/scp"), Decision::deny(), 1);
    // Only two keys are pending, because both ssh records share one key and merge: allowed 2 and
    // pending deny 3, so pending is 3.
    EXPECT_EQ(batcher->pendingCount(), 2u);
    EXPECT_EQ(batcher->pendingCounts(key(day)), (StatsCounts{0, 2, 3, 0, 3}));
    // Flushing empties the batch, so pendingCounts for a flushed key is nullopt.
    batcher->flush(*manager);
    EXPECT_EQ(batcher->pendingCount(), 0u);
    EXPECT_EQ(batcher->pendingCounts(key(day)), std::nullopt);

    batcher->record(key(day), deferredAllow, 4);
    batcher->flush(*manager);
    // The second flush adds to the existing ssh row instead of replacing it. Pending becomes 3 + 4
    // = 7, pending allow 4, pending deny 3, and total 2 + 7 = 9.
    EXPECT_EQ(rows(), (std::vector<DailyStatsRecord>{
                          {day, "/usr/bin/scp", "AUTH_OPEN", 1, 0, 0, 0, 0, 1, day + 99},
                          {day, "/usr/bin/ssh", "AUTH_OPEN", 0, 2, 7, 4, 3, 9, day + 99},
                      }));
}

TEST_F(StatisticsTests, FlushWithNothingRecordedTouchesNothing) {
    // With the table gone, any write would fail, so an empty batch must issue no write at all.
    manager->writeWithoutTransaction("DROP TABLE daily_stats");
    EXPECT_NO_THROW(batcher->flush(*manager));
}

TEST_F(StatisticsTests, FailedFlushKeepsEveryCount) {
    batcher->record(key(day), Decision::deny(), 2);
    batcher->record(key(day - 86400), deferredAllow, 1);
    const StatsSummary before = batcher->pendingSummary(day - 86400, day + 86400);
    // A deny of 2 and a deferred allow of 1 give blocked 2, pending 1, pending allow 1 and a total
    // of 3.
    EXPECT_EQ(before, (StatsSummary{2, 0, 1, 1, 0, 3}));

    manager->writeWithoutTransaction("DROP TABLE daily_stats");
    try {
        batcher->flush(*manager);
        FAIL() << "flushed into a missing table";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.subject(), "write");
    }
    // The failed write leaves every pending count as it was, ready for the next flush.
    EXPECT_EQ(batcher->pendingSummary(day - 86400, day + 86400), before);

    // The new deny merges with the kept 2. After the table is recreated, the week therefore holds
    // 3 blocked plus the earlier day's pending allow.
    batcher->record(key(day), Decision::deny(), 1);
    manager->write([](SQLite::Database& db) { SchemaTables::createDailyStats(db); });
    batcher->flush(*manager);
    EXPECT_EQ(repository.snapshot(StatsPeriod::week, noon).blockedCount, 3);
    EXPECT_EQ(repository.snapshot(StatsPeriod::week, noon).pendingAllowCount, 1);
    EXPECT_EQ(batcher->pendingSummary(day - 86400, day + 86400), StatsSummary{});
}

TEST_F(StatisticsTests, PendingSummaryCoversItsRangeOnly) {
    batcher->record(key(day - 86400), Decision::allow(), 5);
    batcher->record(key(day), Decision::deny(), 1);
    batcher->record(key(day + 86400), Decision::deny(), 7);
    // The range includes its start and excludes its end, so only the deny of 1 on day counts.
    EXPECT_EQ(batcher->pendingSummary(day, day + 86400), (StatsSummary{1, 0, 0, 0, 0, 1}));
}

TEST_F(StatisticsTests, PeriodicFlushRunsUntilStoppedOrReleased) {
    ManualExecutor executor;
    auto sleeper = std::make_shared<ContinuousSleeper>(executor);
    SleepFunction sleep = [sleeper](std::chrono::nanoseconds d, std::stop_token stop, AsyncCompletion done) {
        sleeper->sleep(d, std::move(stop), std::move(done));
    };
    // The loop flushes every 5 seconds on the manual executor. At 4999 ms the record is still
    // pending; at 5000 ms it has been written.
    auto loop = batcher->startPeriodicFlush(manager, executor, sleep, 5.0);
    batcher->record(key(day), Decision::allow(), 1);
    executor.advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(batcher->pendingCount(), 1u);
    executor.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(batcher->pendingCount(), 0u);
    EXPECT_EQ(rows().size(), 1u);

    // Once released, the loop writes nothing more.
    std::weak_ptr<StatsBatcher> weak = batcher;
    batcher->record(key(day), Decision::allow(), 1);
    // The loop does not keep the batcher alive. Once the last owner lets go, the unflushed allow
    // is lost and the row stays at 1.
    batcher.reset();
    EXPECT_TRUE(weak.expired());
    executor.advance(std::chrono::seconds(10));
    EXPECT_EQ(rows()[0].allowedCount, 1);
    loop.request_stop();
    executor.advance(std::chrono::seconds(10));
    // After a stop request, no delayed wake-up remains queued.
    EXPECT_EQ(executor.delayedCount(), 0u);
}

TEST_F(StatisticsTests, SingleEvents) {
    try {
        repository.recordEvent(day, "", "AUTH_OPEN", Decision::allow(), noon);
        FAIL() << "recorded an event without a process";
    } catch (const StatsError& error) {
        // An empty process path is rejected before anything is written.
        EXPECT_STREQ(error.what(), "Invalid process path: Process path cannot be empty");
    }
    EXPECT_TRUE(rows().empty());

    repository.recordEvent(day, "/usr/bin/ssh", "AUTH_UNLINK", deferredDeny, noon);
    // A deferred deny counts as a pending deny and a deny counts as blocked, both in one row. The
    // row's updated_at is the later event time cut to whole seconds.
    repository.recordEvent(day, "/usr/bin/ssh", "AUTH_UNLINK", Decision::deny(), Date::fromUnix(day + 50000.9));
    EXPECT_EQ(rows(), (std::vector<DailyStatsRecord>{
                          {day, "/usr/bin/ssh", "AUTH_UNLINK", 1, 0, 1, 0, 1, 2, day + 50000},
                      }));
}

TEST_F(StatisticsTests, SnapshotsOfThePeriods) {
    const auto empty = repository.snapshot(StatsPeriod::month, noon);
    // A month covers the 29 days before the snapshot's day plus that day. It starts at day - 29 ×
    // 86400 = day - 2505600 and ends at the next midnight.
    EXPECT_EQ(empty, (StatsSnapshot{StatsPeriod::month, 0, 0, 0, 0, 0, 0, day - 2505600, day + 86400}));

    addRow(day, "/a", 1, 2, 3, 4);
    addRow(day - 6 * 86400, "/a", 10, 0, 0, 0);
    addRow(day - 7 * 86400, "/a", 100, 0, 0, 0);
    addRow(day + 86400, "/a", 1000, 0, 0, 0);
    // Today counts only the day row: pending 3 + 4 = 7 and total 10. The next day's row lies past
    // the end.
    EXPECT_EQ(repository.snapshot(StatsPeriod::today, noon),
              (StatsSnapshot{StatsPeriod::today, 1, 2, 7, 3, 4, 10, day, day + 86400}));
    // The week reaches back six days, giving 1 + 10 = 11. The month adds the row seven days back,
    // giving 111.
    EXPECT_EQ(repository.snapshot(StatsPeriod::week, noon).blockedCount, 11);
    EXPECT_EQ(repository.snapshot(StatsPeriod::month, noon).blockedCount, 111);
}

TEST_F(StatisticsTests, DeletingOldDays) {
    for (int back = 0; back < 9; ++back) addRow(day - back * 86400, "/a", 1, 0, 0, 0);
    // Keeping 7 days removes the two rows 7 and 8 days back. Keeping 0 then removes the remaining
    // seven.
    EXPECT_EQ(repository.deleteStats(7, noon), 2);
    EXPECT_EQ(repository.snapshot(StatsPeriod::week, noon).blockedCount, 7);
    EXPECT_EQ(repository.deleteStats(0, noon), 7);
    EXPECT_TRUE(rows().empty());
}

TEST_F(StatisticsTests, FilteredSums) {
    addRow(day, "/usr/bin/ssh", 1, 2, 3, 4);
    addRow(day, "/usr/bin/scp", 10, 20, 30, 40);
    addRow(day - 86400, "/usr/bin/ssh", 100, 0, 0, 0);
    addRow(day, "/usr/bin%/x", 1000, 0, 0, 0);
    addRow(day, "/USR/BIN/ssh", 10000, 0, 0, 0);

    const auto filter = [](auto change) {
        ActivityFilter f;
        change(f);
        return std::optional<ActivityFilter>(f);
    };
    using Decisions = std::unordered_set<Decision>;
    // All five rows sum to 10 + 100 + 100 + 1000 + 10000 = 11210. The deferred decisions alone
    // give 3 + 4 + 30 + 40 = 77. An empty decision set or an empty prefix filters nothing.
    const std::pair<std::optional<ActivityFilter>, std::int64_t> cases[] = {
        {std::nullopt, 11210},
        {filter([](ActivityFilter&) {}), 11210},
        {filter([](ActivityFilter& f) { f.includeDecisions = Decisions{deferredAllow, deferredDeny}; }), 77},
        {filter([](ActivityFilter& f) { f.includeDecisions = Decisions{}; }), 11210},
        {filter([](ActivityFilter& f) {
             // Denies under "/usr/bin/" give 1 + 10 + 100 = 111. The upper-case path and the "%"
             // path do not match the prefix.
             f.includeDecisions = Decisions{Decision::deny()};
             f.processPathPrefix = "/usr/bin/";
         }),
         111},
        {filter([](ActivityFilter& f) { f.processPathPrefix = ""; }), 11210},
        // "%" and "_" are characters of a path, not wildcards; case counts.
        {filter([](ActivityFilter& f) { f.processPathPrefix = "/usr/bin%"; }), 1000},
        {filter([](ActivityFilter& f) { f.processPathPrefix = "/usr/bin/s_h"; }), 0},
        {filter([](ActivityFilter& f) {
             // A start within day's first second still includes day's rows, whose allows and
             // denies sum to 11033. A start one second later excludes them. An end of day keeps
             // only the earlier day's 100.
             f.startDate = Date::fromUnix(day + 0.9);
             f.includeDecisions = Decisions{Decision::allow(), Decision::deny()};
         }),
         11000 + 33},
        {filter([](ActivityFilter& f) { f.endDate = Date::fromUnix(day); }), 100},
        {filter([](ActivityFilter& f) { f.startDate = Date::fromUnix(day + 1); }), 0},
    };
    for (const auto& [f, expected] : cases) {
        EXPECT_EQ(repository.summary(f), expected) << (f ? json::encode(*f) : "no filter");
    }
}
