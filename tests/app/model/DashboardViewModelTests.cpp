#include <gtest/gtest.h>

#include "app/model/DashboardModelFixture.hpp"

using namespace pellmark;
using namespace std::chrono_literals;
using pellmark::apptest::deferredDeny;
using pellmark::apptest::makeEvent;

namespace {

using DashboardViewModelTest = apptest::DashboardModelFixture;

// Counts the events held across the model's groups, so tests can compare it with the retained
// activity.
std::size_t groupedEvents(const DashboardViewModel& model) { return model.groupCache().eventCount(); }

// Mended: the stream is subscribed before the history is read, and events
// seen both ways are counted once.
TEST_F(DashboardViewModelTest, EventsAroundTheFirstLoadAreCountedOnce) {
    const auto before = makeEvent("/bin/a", "/x", 1);
    const auto during = makeEvent("/bin/a", "/y", 2);
    history = {before};
    auto model = DashboardViewModel::create(daemon, executor, timers, rulesDidChange);
    bool streamedDuringRead = false;
    // Wraps the fixture's own handler so the history reply still comes from it. On the first
    // query, the handler also streams `during` and adds it to the history, so that event arrives
    // both ways.
    daemon.onQueryActivity = [&, inner = daemon.onQueryActivity](const ActivityFilter& f, std::int64_t l, std::int64_t o) {
        if (!streamedDuringRead) {
            streamedDuringRead = true;
            EXPECT_TRUE(daemon.delegate) << "the stream must be subscribed before the history is read";
            // Without a subscription the handler just answers, so the test fails on the
            // expectation above instead of crashing.
            if (!daemon.delegate) return inner(f, l, o);
            history.push_back(during);
            daemon.delegate->didReceiveActivityBatch({during});
        }
        return inner(f, l, o);
    };
    model->loadInitialData();
    executor.runUntilIdle();
    EXPECT_LT(daemon.subscribeCallCount, 2);
    model->didReceiveActivityBatch({during, makeEvent("/bin/a", "/z", 3)});
    // Three distinct events are seen, before, during and the later /z, even though `during` also
    // came in a second time in the last batch.
    EXPECT_EQ(groupedEvents(*model), 3u);
    EXPECT_EQ(model->retainedActivity().count(), 3u);
}

// Mended: a reload while subscribed does not count streamed events twice.
TEST_F(DashboardViewModelTest, AReloadWhileSubscribedCountsEachEventOnce) {
    auto model = loaded();
    const auto live = makeEvent("/bin/a", "/x", 5);
    // The same event comes in three ways: streamed, read back by the reload, and streamed again.
    model->didReceiveActivityBatch({live});
    history.push_back(live);
    model->loadInitialData();
    executor.runUntilIdle();
    model->didReceiveActivityBatch({live});
    EXPECT_EQ(groupedEvents(*model), 1u);
    EXPECT_EQ(model->seenEventCount(), 1u);
}

// Mended: the groups keep no more than the retained events.
TEST_F(DashboardViewModelTest, StreamedEventsBeyondTheCapLeaveTheGroupsToo) {
    auto model = loaded();
    // Streams 150 batches of 1000 events spread over 37 processes. The retained activity, the
    // groups and the set of seen events must all stop at the same cap.
    for (int batch = 0; batch < 150; ++batch) {
        std::vector<ActivityEvent> events;
        for (int i = 0; i < 1000; ++i) {
            events.push_back(makeEvent("/bin/p" + std::to_string((batch * 1000 + i) % 37), "/t", batch * 1000 + i));
        }
        model->didReceiveActivityBatch(events);
    }
    EXPECT_EQ(model->retainedActivity().count(), DashboardViewModel::retentionCap);
    EXPECT_EQ(groupedEvents(*model), DashboardViewModel::retentionCap);
    EXPECT_EQ(model->seenEventCount(), DashboardViewModel::retentionCap);
}

TEST_F(DashboardViewModelTest, DaemonGoneThenBackReloadsOnceAtTheNextTick) {
    auto model = loaded();
    const int reloads = model->reloadCount();
    daemon.onGetRules = [] { return apptest::daemonFailure<std::vector<Rule>>(); };
    // After the invalidation signal the reload fails on rules, so the model reports the daemon
    // gone and starts the health check.
    daemon.invalidated.send(Nothing{});
    executor.runUntilIdle();
    EXPECT_FALSE(model->isDaemonAvailable());
    EXPECT_TRUE(model->isHealthCheckRunning());
    executor.advance(10s);
    EXPECT_FALSE(model->isDaemonAvailable());
    daemon.onGetRules = [this] { return AsyncResult<std::vector<Rule>>::success(rules); };
    // The first health tick after rules can be read again restores the daemon and stops the check.
    // It causes exactly one reload, and the next 30 s bring no more.
    executor.advance(10s);
    EXPECT_TRUE(model->isDaemonAvailable());
    EXPECT_FALSE(model->isHealthCheckRunning());
    EXPECT_EQ(model->reloadCount(), reloads + 1);
    executor.advance(30s);
    EXPECT_EQ(model->reloadCount(), reloads + 1);
}

TEST_F(DashboardViewModelTest, FirstBatchStartsTheStatsTimerAndPausingStopsIt) {
    auto model = loaded();
    const int reads = daemon.getStatsCallCount;
    // The first batch starts the timer and reads stats at once; the next read comes 5 s later on
    // the timer.
    model->didReceiveActivityBatch({makeEvent("/bin/a", "/x", 1)});
    executor.runUntilIdle();
    EXPECT_TRUE(model->isStatsTimerRunning());
    EXPECT_EQ(daemon.getStatsCallCount, reads + 1);
    model->didReceiveActivityBatch({makeEvent("/bin/a", "/y", 2)});
    executor.advance(5s);
    EXPECT_EQ(daemon.getStatsCallCount, reads + 2);
    model->pauseUpdates();
    EXPECT_FALSE(model->isStatsTimerRunning());
    // While paused, a new batch does not start the timer again.
    model->didReceiveActivityBatch({makeEvent("/bin/a", "/z", 3)});
    EXPECT_FALSE(model->isStatsTimerRunning());
}

TEST_F(DashboardViewModelTest, BatchSaveReportsItsOutcomeAndAnnouncesOneRuleChange) {
    auto model = loaded();
    const auto existing = Rule{.id = UUID::random(), .action = Decision::deny()};
    daemon.onAddRules = [&](const std::vector<Rule>& batch) {
        return AsyncResult<std::vector<AddRuleResult>>::success(
            {AddRuleResult::created(batch[0]), AddRuleResult::created(batch[1]), AddRuleResult::merged(existing)});
    };
    int announcements = 0;
    std::size_t announced = 0;
    auto listening = rulesDidChange.subscribe([&](const std::vector<PathRule>& r) {
        ++announcements;
        announced = r.size();
    });
    std::optional<DashboardBulkRuleSaveOutcome> outcome;
    // The vector copies one rule three times, so each copy is then given its own id.
    std::vector<Rule> batch(3, Rule{.id = UUID::random(), .action = Decision::deny()});
    for (auto& rule : batch) rule.id = UUID::random();
    model->createRulesBatch(batch, [&](DashboardBulkRuleSaveOutcome o) { outcome = o; });
    executor.runUntilIdle();
    ASSERT_TRUE(outcome);
    // The daemon reports two created and one merged, giving an outcome of 3 requested, 2 created
    // and 1 merged. The rule change is announced once, carrying all 3 rules.
    EXPECT_EQ(*outcome, (DashboardBulkRuleSaveOutcome{3, 2, 1, std::nullopt}));
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(announced, 3u);
}

TEST_F(DashboardViewModelTest, FailedBatchSaveNamesTheCount) {
    auto model = loaded();
    daemon.onAddRules = [](const std::vector<Rule>&) { return apptest::daemonFailure<std::vector<AddRuleResult>>("down"); };
    std::vector<std::string> errors;
    auto listening = model->errorPublisher().subscribe([&](const std::string& e) { errors.push_back(e); });
    std::optional<DashboardBulkRuleSaveOutcome> outcome;
    model->createRulesBatch({Rule{.id = UUID::random(), .action = Decision::deny()}},
                            [&](DashboardBulkRuleSaveOutcome o) { outcome = o; });
    executor.runUntilIdle();
    // The failure message names the requested count and then the daemon's error, and the same text
    // goes out once on the error publisher.
    ASSERT_TRUE(outcome && outcome->failureMessage);
    EXPECT_TRUE(outcome->failureMessage->starts_with("Failed to save 1 rule: "));
    EXPECT_EQ(errors, std::vector<std::string>{*outcome->failureMessage});
    std::optional<DashboardBulkRuleSaveOutcome> empty;
    const int requests = daemon.addRulesCallCount;
    // An empty batch gets the default outcome at once, before the executor runs, and sends no
    // request to the daemon.
    model->createRulesBatch({}, [&](DashboardBulkRuleSaveOutcome o) { empty = o; });
    EXPECT_EQ(empty, DashboardBulkRuleSaveOutcome{});
    EXPECT_EQ(daemon.addRulesCallCount, requests);
}

// Mended: a failed subscription shows and is retried.
TEST_F(DashboardViewModelTest, AFailedSubscriptionShowsItsErrorAndRetries) {
    daemon.onSubscribe = [](std::shared_ptr<ActivityStreamDelegate>) { return apptest::daemonFailure<Nothing>("busy"); };
    auto model = loaded();
    std::optional<std::string> shown;
    auto listening = model->streamErrorPublisher().subscribe([&](const std::optional<std::string>& e) { shown = e; });
    // The publisher gives a new subscriber its current value, so the subscription error is already
    // shown.
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->find("busy"), std::string::npos);
    const int attempts = daemon.subscribeCallCount;
    daemon.onSubscribe = [](std::shared_ptr<ActivityStreamDelegate>) { return AsyncResult<Nothing>::success({}); };
    // One retry comes 5 s later; once it succeeds, the shown error is cleared and no further
    // attempts follow.
    executor.advance(5s);
    EXPECT_EQ(daemon.subscribeCallCount, attempts + 1);
    EXPECT_FALSE(shown);
    executor.advance(30s);
    EXPECT_EQ(daemon.subscribeCallCount, attempts + 1);
}

// A path-tier rule allowing the given process under the target glob.
PathRule allowAllUnder(std::string process, std::string target) {
    return PathRule{.id = UUID::random(),
                    .targetPattern = PathPattern::glob(std::move(target)),
                    .action = Decision::allow(),
                    .identityTier = IdentityTier::path,
                    .identityValue = std::move(process)};
}

// Mended: stamps do not outlive the rule that made them, and a process that
// asks again is no longer shown as decided.
TEST_F(DashboardViewModelTest, PendingStampsFollowTheCurrentRulesAndNewRequests) {
    history = {makeEvent("/bin/a", "/home/u/x", 1, deferredDeny)};
    auto model = loaded();
    const auto rule = allowAllUnder("/bin/a", "/home/u/*");
    // Announcing a rule that covers /bin/a's only pending event stamps /bin/a.
    rulesDidChange.send({rule});
    ASSERT_TRUE(model->pendingDecisions().contains("/bin/a"));

    rules = {rule.toRule()};
    model->loadInitialData();
    executor.runUntilIdle();
    EXPECT_TRUE(model->pendingDecisions().contains("/bin/a")) << "the rule still stands";

    rules.clear(); // the rule was deleted
    model->loadInitialData();
    executor.runUntilIdle();
    EXPECT_FALSE(model->pendingDecisions().contains("/bin/a"));

    rulesDidChange.send({rule});
    ASSERT_TRUE(model->pendingDecisions().contains("/bin/a"));
    // A new pending request to /etc/y is not covered by the rule, so the stamp is dropped.
    model->didReceiveActivityBatch({makeEvent("/bin/a", "/etc/y", 9, deferredDeny)});
    EXPECT_FALSE(model->pendingDecisions().contains("/bin/a"));
}

TEST_F(DashboardViewModelTest, RulesThatCannotBeReadLeaveTheDaemonUnavailable) {
    daemon.onGetRules = [] { return apptest::daemonFailure<std::vector<Rule>>(); };
    // When rules cannot be read, the load still counts as complete but stops before querying
    // history or stats.
    auto model = loaded();
    EXPECT_FALSE(model->isDaemonAvailable());
    EXPECT_TRUE(model->isInitialLoadComplete());
    EXPECT_EQ(daemon.queryActivityCallCount, 0);
    EXPECT_EQ(daemon.getStatsCallCount, 0);
}

TEST_F(DashboardViewModelTest, TabPagingCountsAndTheBlockedTabPublishesOneInsertion) {
    history = {makeEvent("/bin/a", "/x", 1, Decision::deny()), makeEvent("/bin/b", "/x", 2, Decision::allow())};
    auto model = loaded();
    // The loaded count is per tab: one of the two events is blocked, while the all tab's total
    // counts both.
    EXPECT_EQ(model->loadedEventCount(DashboardFilter::blocked), 1);
    EXPECT_EQ(model->totalEventCount(DashboardFilter::all), 2);
    model->setDashboardFilter(DashboardFilter::blocked);
    std::optional<GroupListChange> change;
    auto listening = model->incrementalGroupsPublisher().subscribe([&](const GroupListChange& c) { change = c; });
    // The blocked tab already lists /bin/a. The new blocked group is inserted at row 0, ahead of
    // it, and no rows are removed.
    model->didReceiveActivityBatch({makeEvent("/bin/c", "/y", 3, Decision::deny())});
    ASSERT_TRUE(change);
    EXPECT_EQ(change->groups.size(), 2u);
    EXPECT_EQ(change->diff.insertions, (std::set<int>{0}));
    EXPECT_TRUE(change->diff.removals.empty());
}

} // namespace

namespace {

// Mended: an interrupted connection loses the daemon (and its live stream)
// as surely as an invalidated one.
TEST_F(DashboardViewModelTest, AnInvalidatedOrInterruptedConnectionMarksTheDaemonUnavailable) {
    // Each pass builds a fresh model and fires one of the two connection signals.
    const std::vector<std::pair<std::string, Subject<Nothing>*>> signals{{"invalidated", &daemon.invalidated},
                                                                         {"interrupted", &daemon.interrupted}};
    for (const auto& [name, signal] : signals) {
        SCOPED_TRACE(name);
        daemon.onGetRules = [this] { return AsyncResult<std::vector<Rule>>::success(rules); };
        auto model = loaded();
        const int subscriptions = daemon.subscribeCallCount;
        daemon.onGetRules = [] { return apptest::daemonFailure<std::vector<Rule>>(); };
        signal->send(Nothing{});
        executor.runUntilIdle();
        EXPECT_FALSE(model->isDaemonAvailable());
        EXPECT_TRUE(model->isHealthCheckRunning());
        // Losing the daemon also stops the stats timer.
        EXPECT_FALSE(model->isStatsTimerRunning());

        daemon.onGetRules = [this] { return AsyncResult<std::vector<Rule>>::success(rules); };
        executor.advance(10s);
        EXPECT_TRUE(model->isDaemonAvailable());
        EXPECT_FALSE(model->isHealthCheckRunning());
        EXPECT_EQ(daemon.subscribeCallCount, subscriptions + 1) << "the live stream is asked for again";
        // Dropping the stored delegate stops the next pass from starting with this model's stream
        // already subscribed.
        daemon.delegate.reset();
    }
}

} // namespace

namespace {

// Two saves whose reloads overlap: both callers hear their outcome, the
// newer reload fills the dashboard, and a live event that came during the
// first one (and that the daemon had not stored yet) is neither lost nor
// counted twice.
TEST_F(DashboardViewModelTest, OverlappingReloadsEndForEveryCallerAndCountEachEventOnce) {
    history = {makeEvent("/bin/a", "/x", 1), makeEvent("/bin/b", "/y", 2)};
    auto model = loaded();
    const int reloads = model->reloadCount();
    const auto live = makeEvent("/bin/c", "/z", 3);
    bool streamed = false;
    // The first history query of the reloads delivers one live event that is not yet in the stored
    // history.
    daemon.onQueryActivity = [&, inner = daemon.onQueryActivity](const ActivityFilter& f, std::int64_t l, std::int64_t o) {
        if (!streamed) {
            streamed = true;
            model->didReceiveActivityBatch({live});
        }
        return inner(f, l, o);
    };
    std::vector<DashboardBulkRuleSaveOutcome> outcomes;
    // Both saves start before the executor runs, so their reloads overlap.
    for (int i = 0; i < 2; ++i) {
        model->createRulesBatch({Rule{.id = UUID::random(), .action = Decision::deny()}},
                                [&](DashboardBulkRuleSaveOutcome o) { outcomes.push_back(o); });
    }
    executor.runUntilIdle();
    EXPECT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(model->reloadCount(), reloads + 2);
    EXPECT_TRUE(model->isInitialLoadComplete());
    // The two stored events plus the one live event give 3, counted once across the retained
    // activity, the groups and the seen set.
    EXPECT_EQ(model->retainedActivity().count(), 3u);
    EXPECT_EQ(groupedEvents(*model), 3u);
    EXPECT_EQ(model->seenEventCount(), 3u);
}

} // namespace
