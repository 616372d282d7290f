#include <gtest/gtest.h>

#include "app/model/DashboardModelFixture.hpp"

using namespace pellmark;
using pellmark::apptest::makeEvent;

namespace {

using DashboardPagingTest = apptest::DashboardModelFixture;

// `count` denied events of a few processes, newest first from `newest` on.
std::vector<ActivityEvent> deniedHistory(int count, double newest) {
    // Processes cycle as p0 to p4 by i % 5 and every target is distinct. All events are denied, so
    // they show under the blocked and all tabs but never under allowed.
    std::vector<ActivityEvent> events;
    for (int i = 0; i < count; ++i) {
        events.push_back(makeEvent("/usr/bin/p" + std::to_string(i % 5), "/srv/f" + std::to_string(i), newest - i,
                                   Decision::deny()));
    }
    return events;
}

// The groups hold exactly the retained events, each once.
::testing::AssertionResult countedOnce(const DashboardViewModel& model) {
    // The retained count, the group cache's count and the seen count must all agree; on a mismatch
    // the three numbers are printed.
    const auto retained = model.retainedActivity().count();
    if (model.groupCache().eventCount() != retained || model.seenEventCount() != retained) {
        return ::testing::AssertionFailure() << retained << " retained, " << model.groupCache().eventCount()
                                             << " grouped, " << model.seenEventCount() << " seen";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(DashboardPagingTest, ATabPagesOnUntilItHasEverything) {
    history = deniedHistory(600, 10000);
    // Each tab's first page holds 500 of the 600 events; the allowed tab matches none, so it has
    // no more to load.
    auto model = loaded();
    EXPECT_EQ(model->loadedEventCount(DashboardFilter::blocked), 500);
    EXPECT_EQ(model->totalEventCount(DashboardFilter::blocked), 600);
    EXPECT_TRUE(model->hasMoreEvents(DashboardFilter::blocked));
    EXPECT_FALSE(model->hasMoreEvents(DashboardFilter::allowed));
    EXPECT_EQ(model->retainedActivity().count(), 500u) << "the tabs' first pages overlap";

    // The second call made while a page is still loading sends no query of its own.
    const int queries = daemon.queryActivityCallCount;
    model->loadMoreEventsIfNeeded(DashboardFilter::blocked);
    model->loadMoreEventsIfNeeded(DashboardFilter::blocked);
    EXPECT_TRUE(model->isLoadingPage(DashboardFilter::blocked));
    EXPECT_EQ(daemon.queryActivityCallCount, queries + 1) << "one page at a time";
    executor.runUntilIdle();
    EXPECT_FALSE(model->isLoadingPage(DashboardFilter::blocked));
    EXPECT_EQ(model->loadedEventCount(DashboardFilter::blocked), 600);
    EXPECT_FALSE(model->hasMoreEvents(DashboardFilter::blocked));
    EXPECT_EQ(model->retainedActivity().count(), 600u);
    EXPECT_TRUE(countedOnce(*model));

    // With all 600 loaded the blocked tab asks nothing more, and the all tab already has its first
    // page, so neither call queries.
    model->loadMoreEventsIfNeeded(DashboardFilter::blocked);
    model->loadInitialPageIfNeeded(DashboardFilter::all);
    EXPECT_EQ(daemon.queryActivityCallCount, queries + 1);
}

// Live events push the history down, so the next page starts with events
// already held; they are counted once.
TEST_F(DashboardPagingTest, APageOverlappingTheLiveStreamCountsEachEventOnce) {
    // Three live events newer than all of history go to its front, which shifts the daemon's
    // offsets by three.
    history = deniedHistory(600, 10000);
    auto model = loaded();
    std::vector<ActivityEvent> live;
    for (int i = 0; i < 3; ++i) live.push_back(makeEvent("/usr/bin/new", "/srv/n" + std::to_string(i), 20000 - i, Decision::deny()));
    model->didReceiveActivityBatch(live);
    history.insert(history.begin(), live.begin(), live.end());

    std::optional<GroupListChange> change;
    auto changes = model->incrementalGroupsPublisher().subscribe([&](const GroupListChange& c) { change = c; });
    model->loadMoreEventsIfNeeded(DashboardFilter::all);
    executor.runUntilIdle();
    // The page at offset 500 returns history entries 500 to 602, the first three of which were
    // held already. That gives 500 + 103 loaded and 500 + 3 live + 100 new retained, so 603 each.
    EXPECT_EQ(model->loadedEventCount(DashboardFilter::all), 603);
    EXPECT_EQ(model->retainedActivity().count(), 603u);
    EXPECT_TRUE(countedOnce(*model));
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->diff.insertions.empty()) << "older events of known processes move no row";
}

TEST_F(DashboardPagingTest, APageRepeatingAnEventOrHoldingOnlyKnownOnesAddsNothingTwice) {
    history = deniedHistory(600, 10000);
    auto model = loaded();
    // An event from a process not yet seen, used twice in the page below.
    const auto older = makeEvent("/usr/bin/old", "/srv/old", 1, Decision::deny());
    // The daemon reports more than it has; the pages it gives are made up
    // of events already held, and one new event given twice.
    std::vector<ActivityEvent> page(history.begin(), history.begin() + 298);
    page.push_back(older);
    page.push_back(older);
    daemon.onQueryActivity = [&](const ActivityFilter&, std::int64_t, std::int64_t) {
        return AsyncResult<ActivityPage>::success(ActivityPage{page, 900});
    };
    int published = 0;
    auto changes = model->incrementalGroupsPublisher().subscribe([&](const GroupListChange& c) {
        ++published;
        // Each published change adds exactly one row, for the one process not yet seen.
        EXPECT_EQ(c.diff.insertions.size(), 1u) << "one new process";
    });
    model->loadMoreEventsIfNeeded(DashboardFilter::all);
    executor.runUntilIdle();
    // 500 held plus the one new event, which is not retained twice.
    EXPECT_EQ(model->retainedActivity().count(), 501u);
    EXPECT_TRUE(countedOnce(*model));
    EXPECT_EQ(published, 1);

    // A second page of only held events raises the loaded count from 800 to 900, counting events
    // as returned, but retains and publishes nothing.
    page.assign(history.begin(), history.begin() + 100);
    model->loadMoreEventsIfNeeded(DashboardFilter::all);
    executor.runUntilIdle();
    EXPECT_EQ(model->loadedEventCount(DashboardFilter::all), 900) << "counted as the daemon returned them";
    EXPECT_EQ(model->retainedActivity().count(), 501u);
    EXPECT_EQ(published, 1) << "nothing fresh, nothing published";
    EXPECT_FALSE(model->isLoadingPage(DashboardFilter::all));
}

TEST_F(DashboardPagingTest, AFailedPageIsReportedAndCanBeAskedForAgain) {
    history = deniedHistory(600, 10000);
    auto model = loaded();
    std::vector<std::string> errors;
    auto errorsSeen = model->errorPublisher().subscribe([&](const std::string& e) { errors.push_back(e); });
    std::vector<std::int64_t> offsets;
    // The fixture's handler is kept so that only the first query fails and later ones answer from
    // history.
    const auto answer = daemon.onQueryActivity;
    daemon.onQueryActivity = [&](const ActivityFilter& f, std::int64_t l, std::int64_t o) {
        offsets.push_back(o);
        return offsets.size() == 1 ? apptest::daemonFailure<ActivityPage>("timed out") : answer(f, l, o);
    };
    model->loadMoreEventsIfNeeded(DashboardFilter::blocked);
    executor.runUntilIdle();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front().starts_with("Failed to load more events: ")) << errors.front();
    EXPECT_EQ(model->loadedEventCount(DashboardFilter::blocked), 500);
    EXPECT_EQ(model->totalEventCount(DashboardFilter::blocked), 600);
    EXPECT_FALSE(model->isLoadingPage(DashboardFilter::blocked));

    model->loadMoreEventsIfNeeded(DashboardFilter::blocked);
    executor.runUntilIdle();
    // The failed query left the offset unchanged, so the retry asks again from 500.
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{500, 500}));
    EXPECT_EQ(model->loadedEventCount(DashboardFilter::blocked), 600);
}

TEST_F(DashboardPagingTest, NoTabPagesBeforeItsFirstPageOrAfterItFailed) {
    // Every query fails, the loads made by loaded() included, so no tab ever has a first page.
    daemon.onQueryActivity = [](const ActivityFilter&, std::int64_t, std::int64_t) {
        return apptest::daemonFailure<ActivityPage>();
    };
    auto model = loaded();
    const int queries = daemon.queryActivityCallCount;
    for (const auto tab : allDashboardFilters) {
        model->loadMoreEventsIfNeeded(tab);
        model->loadInitialPageIfNeeded(tab);
        EXPECT_FALSE(model->hasMoreEvents(tab));
        EXPECT_EQ(model->loadedEventCount(tab), 0);
        EXPECT_EQ(model->totalEventCount(tab), 0);
    }
    EXPECT_EQ(daemon.queryActivityCallCount, queries);
}

TEST_F(DashboardPagingTest, AnEmptyFirstPageIsAskedForAgainFromTheStart) {
    history = deniedHistory(3, 100);
    // While the call count is still at most four, which covers the queries made by loaded(), the
    // blocked tab's offset-0 read returns no events but keeps its total of 3, so the tab reports
    // more to load.
    daemon.onQueryActivity = [this](const ActivityFilter& filter, std::int64_t limit, std::int64_t offset) {
        auto page = apptest::historyPage(history, filter, limit, offset);
        if (filter.includeDecisions && filter.includeDecisions->contains(Decision::deny()) && offset == 0 &&
            daemon.queryActivityCallCount <= 4) {
            page.events.clear(); // the first read of the blocked tab came back empty
        }
        return AsyncResult<ActivityPage>::success(page);
    };
    auto model = loaded();
    ASSERT_EQ(model->loadedEventCount(DashboardFilter::blocked), 0);
    ASSERT_TRUE(model->hasMoreEvents(DashboardFilter::blocked));
    const int queries = daemon.queryActivityCallCount;
    // The all tab got its events during loaded(), so asking for its first page again sends
    // nothing.
    model->loadInitialPageIfNeeded(DashboardFilter::all);
    EXPECT_EQ(daemon.queryActivityCallCount, queries) << "the all tab has its events";
    model->loadInitialPageIfNeeded(DashboardFilter::blocked);
    executor.runUntilIdle();
    EXPECT_EQ(daemon.queryActivityCallCount, queries + 1);
    EXPECT_EQ(model->loadedEventCount(DashboardFilter::blocked), 3);
    EXPECT_TRUE(countedOnce(*model));
}

// A page answered after a reload belongs to paging state that is gone.
TEST_F(DashboardPagingTest, APageAnsweredAfterAReloadIsDropped) {
    history = deniedHistory(600, 10000);
    auto model = loaded();
    // Holds the daemon's answers, so the page asked for next stays unanswered until it is posted
    // by hand.
    daemon.heldAnswers.emplace();
    model->loadMoreEventsIfNeeded(DashboardFilter::blocked);
    auto stalePage = daemon.takeHeldAnswers();
    // Saving a rule reloads the dashboard, which replaces the paging state the held page was asked
    // for.
    model->createRulesBatch({Rule{.id = UUID::random(), .action = Decision::deny()}}, [](DashboardBulkRuleSaveOutcome) {});
    executor.runUntilIdle();
    for (auto& answer : stalePage) executor.post(std::move(answer));
    executor.runUntilIdle();
    // The stale page is dropped, so counts stay at the reload's 500 and loading is over.
    EXPECT_EQ(model->loadedEventCount(DashboardFilter::all), 500);
    EXPECT_EQ(model->loadedEventCount(DashboardFilter::blocked), 500);
    EXPECT_FALSE(model->isLoadingPage(DashboardFilter::blocked));
    EXPECT_EQ(model->retainedActivity().count(), 500u);
    EXPECT_TRUE(countedOnce(*model));
}

// Mended: at the retention cap a page adds nothing to the groups either, so
// the groups keep holding exactly the retained events.
TEST_F(DashboardPagingTest, APageAtTheRetentionCapLeavesTheGroupsAsTheyAre) {
    // A history of 1000, then retentionCap live events across seven processes, all newer than the
    // history, fill retention to its cap.
    history = deniedHistory(1000, 10000);
    auto model = loaded();
    std::vector<ActivityEvent> batch;
    for (std::size_t i = 0; i < DashboardViewModel::retentionCap; ++i) {
        batch.push_back(makeEvent("/usr/bin/busy" + std::to_string(i % 7), "/tmp/t", 20000.0 + static_cast<double>(i)));
    }
    model->didReceiveActivityBatch(batch);
    ASSERT_EQ(model->retainedActivity().count(), DashboardViewModel::retentionCap);
    int published = 0;
    auto changes = model->incrementalGroupsPublisher().subscribe([&](const GroupListChange&) { ++published; });
    model->loadMoreEventsIfNeeded(DashboardFilter::all);
    executor.runUntilIdle();
    // The page still raises the loaded count to 1000, but with retention full nothing is retained,
    // grouped or published.
    EXPECT_EQ(model->loadedEventCount(DashboardFilter::all), 1000);
    EXPECT_EQ(model->retainedActivity().count(), DashboardViewModel::retentionCap);
    EXPECT_TRUE(countedOnce(*model));
    EXPECT_EQ(published, 0);
}

} // namespace
