/*
 * Checks the dashboard's summary values: how stats are built from an optional daemon snapshot and
 * a rule count, how the stats timer keeps no more than one repeating callback, and how a bulk rule
 * save outcome derives its flags, failed count and summary texts. The timer test moves time by
 * hand through a manual executor, so ticks happen only inside advance.
 */
#include <gtest/gtest.h>

#include "app/dashboard/DashboardBulkRuleSaveOutcome.hpp"
#include "app/dashboard/DashboardStats.hpp"
#include "app/dashboard/DashboardStatsTimer.hpp"
#include "app/lifecycle/TimerFactory.hpp"
#include "platform/dispatch/ManualExecutor.hpp"

using namespace pellmark;
using namespace std::chrono_literals;

namespace {

TEST(DashboardStatsTest, PendingIsTheLargerOfTheTotalAndItsParts) {
    StatsSnapshot snapshot{.pendingCount = 3, .pendingAllowCount = 2, .pendingDenyCount = 4};
    // The total is 3 but its parts add up to 2 + 4 = 6, so the larger figure, 6, is reported;
    // raising the total to 9 makes the total win instead.
    EXPECT_EQ(DashboardStats::from(snapshot, 1).pendingToday, 6);
    snapshot.pendingCount = 9;
    EXPECT_EQ(DashboardStats::from(snapshot, 1).pendingToday, 9);
    // Without a snapshot every figure stays at its default and only the rule count is carried,
    // which is also enough to tell two such stats apart.
    EXPECT_EQ(DashboardStats::from(std::nullopt, 12), (DashboardStats{.activeRules = 12}));
    EXPECT_NE(DashboardStats::from(std::nullopt, 12), DashboardStats::from(std::nullopt, 11));
}

// Starting again replaces the running callback: the first one ticks once at 5 s and never again,
// while the second ticks at 5, 10 and 15 s of the next advance.
TEST(DashboardStatsTimerTest, AtMostOneTimerTicks) {
    ManualExecutor executor;
    RealTimerFactory factory(executor);
    DashboardStatsTimer timer(factory);
    int first = 0, second = 0;
    timer.start(5s, [&] { ++first; });
    executor.advance(5s);
    timer.start(5s, [&] { ++second; });
    executor.advance(15s);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 3);
    timer.stop();
    executor.advance(15s);
    EXPECT_EQ(second, 3);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_FALSE(timer.hasTimer());
}

Rule someRule() { return Rule{.id = UUID::random(), .action = Decision::allow()}; }

// One outcome with the flags and failed count it is expected to report.
struct OutcomeCase {
    DashboardBulkRuleSaveOutcome outcome;
    bool empty, failure, complete;
    std::int64_t failed;
};

TEST(DashboardBulkRuleSaveOutcomeTest, FlagsAndCounts) {
    // The fourth row reports more saved than requested; it counts as neither complete nor failed,
    // and its failed count stays at 0 rather than going negative.
    const OutcomeCase cases[] = {
        {{0, 0, 0, std::nullopt}, true, false, false, 0},
        {{1, 1, 0, std::nullopt}, false, false, true, 0},
        {{1, 0, 0, std::nullopt}, false, true, false, 1},
        {{2, 3, 0, std::nullopt}, false, false, false, 0},
        {DashboardBulkRuleSaveOutcome::failed(5, "x"), false, true, false, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.outcome.isEmpty(), c.empty);
        EXPECT_EQ(c.outcome.isFailure(), c.failure);
        EXPECT_EQ(c.outcome.isCompleteSuccess(), c.complete);
        EXPECT_EQ(c.outcome.failedCount(), c.failed);
    }
}

TEST(DashboardBulkRuleSaveOutcomeTest, Texts) {
    // The noun agrees with the requested count: 1 gives "rule", anything else "rules".
    EXPECT_EQ((DashboardBulkRuleSaveOutcome{1, 1, 0, std::nullopt}).successSummary(), "Saved 1 rule (1 created, 0 merged).");
    EXPECT_EQ((DashboardBulkRuleSaveOutcome{5, 3, 2, std::nullopt}).successSummary(), "Saved 5 rules (3 created, 2 merged).");
    EXPECT_EQ((DashboardBulkRuleSaveOutcome{1, 0, 0, std::nullopt}).partialSummary(), "Saved 0 of 1 rule.");
    EXPECT_EQ((DashboardBulkRuleSaveOutcome{6, 4, 0, std::nullopt}).partialSummary(), "Saved 4 of 6 rules.");
    // Two created results and one merged result out of 3 requested tally to 2 created and 1
    // merged.
    const auto outcome = DashboardBulkRuleSaveOutcome::fromResults(
        3, {AddRuleResult::created(someRule()), AddRuleResult::merged(someRule()), AddRuleResult::created(someRule())});
    EXPECT_EQ(outcome, (DashboardBulkRuleSaveOutcome{3, 2, 1, std::nullopt}));
}

} // namespace
