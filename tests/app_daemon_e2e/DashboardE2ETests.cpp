// Every event the stand-in extension reports is counted once, however the
// history reads and the live stream overlap; a killed daemon shows as
// unavailable and one health-check tick after its return the dashboard
// reloads once; a batch save reports created and merged rules and
// announces one change.
#include <gtest/gtest.h>

#include <csignal>

#include "app_daemon_e2e/DashboardE2EFixture.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(DashboardE2ETest, EventsBeforeDuringAndAfterTheFirstLoadAndAcrossAReloadAreCountedOnce) {
    ASSERT_TRUE(startDaemon());
    createModel(makeConnection());

    // Taken by the daemon before the dashboard subscribes, and possibly
    // still waiting for the next write when the history is read: the read
    // stores it first, so it is read if it was not pushed.
    const auto before = startActivity({"/e2e/before", "4", "3"});
    ASSERT_TRUE(eventually([&] { return daemon_->countInLog("recordActivityBatch: processed 4 events") == 3; },
                           waitLimit, 5ms));
    onMain([&] { model->loadInitialData(); });
    // These race the history reads.
    ASSERT_TRUE(daemon_->waitForLog("subscribeToActivity: subscribed"));
    ASSERT_TRUE(sendActivity({"/e2e/during", "5", "4"}));
    ASSERT_TRUE(allStored(*before));
    ASSERT_TRUE(eventuallyOnMain([&] { return model->isInitialLoadComplete(); }));
    ASSERT_TRUE(sendActivity({"/e2e/after", "3", "2"}));
    ASSERT_TRUE(eventually([&] { return retained() == 12 + 20 + 6; }, waitLimit, 5ms)) << retained();
    EXPECT_EQ(storedCount(), 38);
    EXPECT_TRUE(holdsEachStoredEventOnce(38));

    // Saving rules reloads the history while the stream goes on.
    std::optional<DashboardBulkRuleSaveOutcome> outcome;
    onMain([&] {
        model->createRulesBatch({denyRule("/e2e/elsewhere/**")}, [&](DashboardBulkRuleSaveOutcome o) { outcome = o; });
    });
    ASSERT_TRUE(sendActivity({"/e2e/reload", "2", "5"}));
    ASSERT_TRUE(eventuallyOnMain([&] { return outcome.has_value() && model->isInitialLoadComplete(); }));
    ASSERT_TRUE(eventually([&] { return retained() == 48; }, waitLimit, 5ms));
    EXPECT_EQ(storedCount(), 48);
    EXPECT_TRUE(holdsEachStoredEventOnce(48));
    EXPECT_EQ(onMain([&] { return model->reloadCount(); }), 2);
}

TEST_F(DashboardE2ETest, AKilledDaemonShowsUnavailableAndOneHealthCheckTickAfterItsReturnReloadsOnce) {
    ManualClock clock;
    ASSERT_TRUE(startDaemon());
    createModel(makeConnection(requestTimeout, clock.function()));
    onMain([&] { model->loadInitialData(); });
    ASSERT_TRUE(eventuallyOnMain([&] { return model->isInitialLoadComplete() && model->isDaemonAvailable(); }));
    ASSERT_EQ(onMain([&] { return model->reloadCount(); }), 1);

    daemon_->kill();
    ASSERT_TRUE(eventuallyOnMain([&] { return !model->isDaemonAvailable() && model->isHealthCheckRunning(); }));
    ASSERT_TRUE(startDaemon());
    // Back, but nobody has looked yet: still unavailable, no reload.
    EXPECT_FALSE(onMain([&] { return model->isDaemonAvailable(); }));
    EXPECT_EQ(onMain([&] { return model->reloadCount(); }), 1);

    // The tick comes 10 s on: past the client's cooldown as well.
    clock.advance(10s);
    timers.tick(10s);
    ASSERT_TRUE(eventuallyOnMain(
        [&] { return model->isDaemonAvailable() && model->reloadCount() > 1 && model->isInitialLoadComplete(); }));
    EXPECT_EQ(onMain([&] { return model->reloadCount(); }), 2);
    EXPECT_FALSE(onMain([&] { return model->isHealthCheckRunning(); }));
    // The health check stopped: a later tick reloads nothing.
    timers.tick(10s);
    EXPECT_EQ(onMain([&] { return model->reloadCount(); }), 2);
    ASSERT_TRUE(sendActivity({"/e2e/back", "2", "1"}));
    EXPECT_TRUE(eventually([&] { return retained() == 2; }, waitLimit, 5ms));
}

TEST_F(DashboardE2ETest, ABatchSaveWithTwoNewRulesAndOneMergedReportsThatAndAnnouncesOneChange) {
    ASSERT_TRUE(startDaemon());
    createModel(makeConnection());
    onMain([&] { model->loadInitialData(); });
    ASSERT_TRUE(eventuallyOnMain([&] { return model->isInitialLoadComplete(); }));
    // Saved as the dashboard saves it, so the batch's copy is the same rule.
    const Rule existing = denyRule("/e2e/guarded/existing");
    std::optional<DashboardBulkRuleSaveOutcome> first;
    onMain([&] { model->createRulesBatch({existing}, [&](DashboardBulkRuleSaveOutcome o) { first = o; }); });
    ASSERT_TRUE(eventuallyOnMain([&] { return first.has_value(); }));
    ASSERT_EQ(first->createdCount, 1);
    const auto before = await<std::vector<Rule>>([&](auto done) { client->getRules(done); });
    ASSERT_TRUE(before.hasValue());
    const int announcedBefore = onMain([&] { return announced; });

    Rule again = existing;
    again.id = UUID::random();
    std::optional<DashboardBulkRuleSaveOutcome> outcome;
    onMain([&] {
        model->createRulesBatch({denyRule("/e2e/guarded/a"), denyRule("/e2e/guarded/b"), again},
                                [&](DashboardBulkRuleSaveOutcome o) { outcome = o; });
    });
    ASSERT_TRUE(eventuallyOnMain([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, (DashboardBulkRuleSaveOutcome{3, 2, 1, std::nullopt}));
    EXPECT_EQ(onMain([&] { return announced; }), announcedBefore + 1);
    const auto stored = await<std::vector<Rule>>([&](auto done) { client->getRules(done); });
    ASSERT_TRUE(stored.hasValue());
    EXPECT_EQ(stored.value().size(), before.value().size() + 2);
}

} // namespace
} // namespace pellmark::testing
