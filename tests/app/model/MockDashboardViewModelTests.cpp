/*
 * Checks the mock dashboard view model: its built-in activity sample, the fixed stats it reports,
 * its per-tab group lists and pending-decision stamps, and how it records paging requests, rule
 * batches and update calls. The mock answers at once, so publishers deliver values during
 * subscribe or during the call that changes them, with no executor involved.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/dashboard/MockDashboardViewModel.hpp"

using namespace pellmark;

namespace {

// A mock showing the fixed stats and the shared sample on the all tab.
MockDashboardViewModel uiTestModel() {
    return MockDashboardViewModel(MockDashboardViewModel::uiTestStats(), MockDashboardViewModel::sampleActivity(),
                                  DashboardFilter::all);
}

// Collects display names as a set, so the checks do not depend on row order.
std::set<std::string> displayNames(const GroupList& groups) {
    std::set<std::string> names;
    for (const auto& group : groups) names.insert(group->displayName());
    return names;
}

TEST(MockDashboardViewModelTest, TheSampleIsOneEventAMinuteFromEightApplications) {
    const auto& sample = MockDashboardViewModel::sampleActivity();
    // The sample is created once and the same object is returned on every call.
    ASSERT_EQ(sample.size(), 120u);
    EXPECT_EQ(&sample, &MockDashboardViewModel::sampleActivity()) << "built once";
    EXPECT_EQ(sample[0].processPath, "/Applications/Chrome.app/Contents/MacOS/Chrome");
    EXPECT_EQ(sample[2].processPath, "/Applications/VS Code.app/Contents/MacOS/VS Code");
    EXPECT_EQ(sample[3].targetPath, "~/.ssh/id_rsa");
    EXPECT_EQ(sample[4].targetPath, "/var/log/system.log");
    EXPECT_EQ(sample[7].decision, Decision::deny());
    EXPECT_EQ(sample[8].decision, Decision::deferred(ImmediateAction::allow));
    EXPECT_EQ(sample[5].decision, Decision::allow());
    // The first event is the newest: the oldest, at index 119, is 119 minutes earlier.
    EXPECT_DOUBLE_EQ(sample[0].timestamp.timeIntervalSinceReferenceDate - sample[119].timestamp.timeIntervalSinceReferenceDate,
                     60.0 * 119);
}

TEST(MockDashboardViewModelTest, TheAllTabShowsEightGroupsOfFifteenAndTheCannedFigures) {
    auto model = uiTestModel();
    GroupList groups;
    auto rows = model.filteredGroupsPublisher().subscribe([&](const GroupList& g) { groups = g; });
    // The 120 sample events fall into 8 groups of 15.
    ASSERT_EQ(groups.size(), 8u);
    for (const auto& group : groups) EXPECT_EQ(group->eventCount(), 15) << group->processPath();
    DashboardStats stats;
    auto figures = model.statsPublisher().subscribe([&](const DashboardStats& s) { stats = s; });
    EXPECT_EQ(stats.blockedToday, 42);
    EXPECT_EQ(stats.allowedToday, 1337);
    EXPECT_EQ(stats.activeRules, 15);
    EXPECT_EQ(stats, MockDashboardViewModel::uiTestStats());
    EXPECT_TRUE(model.isInitialLoadComplete());
}

TEST(MockDashboardViewModelTest, EachTabListsTheApplicationsWithSuchEvents) {
    auto model = uiTestModel();
    std::vector<GroupList> emitted;
    auto rows = model.filteredGroupsPublisher().subscribe([&](const GroupList& g) { emitted.push_back(g); });
    const std::vector<std::pair<DashboardFilter, std::set<std::string>>> cases{
        {DashboardFilter::blocked, {"Mail", "Notes"}},
        {DashboardFilter::pending, {"Chrome", "Slack", "VS Code"}},
        {DashboardFilter::allowed, {"Chrome", "Slack", "VS Code", "Terminal", "Safari", "Finder"}},
        {DashboardFilter::all, {"Chrome", "Slack", "VS Code", "Terminal", "Safari", "Finder", "Mail", "Notes"}},
    };
    // Each tab change publishes exactly one new group list. The blocked tab lists two
    // applications, pending three, allowed six, and all eight.
    for (const auto& [tab, names] : cases) {
        SCOPED_TRACE(std::string(rawValue(tab)));
        const auto before = emitted.size();
        model.setDashboardFilter(tab);
        ASSERT_EQ(emitted.size(), before + 1);
        EXPECT_EQ(displayNames(emitted.back()), names);
        EXPECT_EQ(model.dashboardFilter(), tab);
    }
}

TEST(MockDashboardViewModelTest, PendingDecisionsStampAndRefilterTheGroups) {
    auto model = uiTestModel();
    model.setDashboardFilter(DashboardFilter::blocked);
    GroupList groups;
    auto rows = model.filteredGroupsPublisher().subscribe([&](const GroupList& g) { groups = g; });
    // Stamping a deny on a process with no blocked events adds its group to the blocked tab's list
    // and records the decision on it.
    model.setPendingDecisions({{"/Applications/Chrome.app/Contents/MacOS/Chrome", {Decision::deny(), std::nullopt}}});
    ASSERT_EQ(displayNames(groups), (std::set<std::string>{"Chrome", "Mail", "Notes"}));
    for (const auto& group : groups) {
        if (group->displayName() == "Chrome") {
            EXPECT_EQ(group->pendingDecision, Decision::deny());
        }
    }
}

TEST(MockDashboardViewModelTest, PagingIsOnlyRecorded) {
    auto model = uiTestModel();
    // Every tab reports no more events and zero counts.
    for (const auto tab : allDashboardFilters) {
        EXPECT_FALSE(model.hasMoreEvents(tab));
        EXPECT_EQ(model.loadedEventCount(tab), 0);
        EXPECT_EQ(model.totalEventCount(tab), 0);
    }
    // The calls only append the requested filters and raise the counts; the two kinds of request
    // are kept in separate lists.
    model.loadMoreEventsIfNeeded(DashboardFilter::blocked);
    model.loadMoreEventsIfNeeded(DashboardFilter::all);
    model.loadInitialPageIfNeeded(DashboardFilter::pending);
    EXPECT_EQ(model.loadMoreEventsIfNeededCallCount, 2);
    EXPECT_EQ(model.loadMoreRequestedFilters, (std::vector<DashboardFilter>{DashboardFilter::blocked, DashboardFilter::all}));
    EXPECT_EQ(model.loadInitialPageIfNeededCallCount, 1);
    EXPECT_EQ(model.loadInitialPageRequestedFilters, std::vector<DashboardFilter>{DashboardFilter::pending});
}

TEST(MockDashboardViewModelTest, BatchesAreRecordedAndReportedSaved) {
    auto model = uiTestModel();
    std::optional<DashboardBulkRuleSaveOutcome> outcome;
    const std::vector<Rule> batch{Rule{.id = UUID::random(), .action = Decision::allow()},
                                  Rule{.id = UUID::random(), .action = Decision::deny()}};
    model.createRulesBatch(batch, [&](DashboardBulkRuleSaveOutcome o) { outcome = o; });
    // A non-empty batch is reported as fully created.
    EXPECT_EQ(outcome, (DashboardBulkRuleSaveOutcome{2, 2, 0, std::nullopt}));
    EXPECT_EQ(model.createdRules, batch);
    ASSERT_EQ(model.createdRuleBatches.size(), 1u);

    // An empty batch gets the default outcome and is not recorded.
    model.createRulesBatch({}, [&](DashboardBulkRuleSaveOutcome o) { outcome = o; });
    EXPECT_EQ(outcome, DashboardBulkRuleSaveOutcome{});
    EXPECT_EQ(model.createdRules.size(), 2u);
    EXPECT_EQ(model.createdRuleBatches.size(), 1u);
}

TEST(MockDashboardViewModelTest, UpdatesPauseAndResumeAreCountedAndNoBannerShows) {
    auto model = uiTestModel();
    // The calls go through the protocol reference, so the mock's overrides are what is checked.
    DashboardViewModelProtocol& window = model;
    window.pauseUpdates();
    window.resumeUpdates();
    window.loadInitialData();
    EXPECT_EQ(model.pauseUpdatesCallCount, 1);
    EXPECT_EQ(model.resumeUpdatesCallCount, 1);
    std::vector<bool> available;
    // Availability is published once, as true, and no recovery notice is shown.
    auto daemon = window.isDaemonAvailablePublisher().subscribe([&](bool a) { available.push_back(a); });
    std::vector<std::optional<DatabaseRecoveryInfo>> notices;
    auto recovery = window.recoveryInfoPublisher().subscribe([&](const auto& info) { notices.push_back(info); });
    int quiet = 0;
    auto errors = window.errorPublisher().subscribe([&](const std::string&) { ++quiet; });
    auto changes = window.incrementalGroupsPublisher().subscribe([&](const GroupListChange&) { ++quiet; });
    // Acknowledging with no notice pending publishes no error and no group change.
    window.acknowledgeRecovery();
    EXPECT_EQ(available, std::vector<bool>{true});
    EXPECT_EQ(notices, std::vector<std::optional<DatabaseRecoveryInfo>>{std::nullopt});
    EXPECT_EQ(quiet, 0);
}

TEST(MockDashboardViewModelTest, AcknowledgingAPendingNoticeClearsItsFlag) {
    auto model = uiTestModel();
    DatabaseRecoveryInfo info;
    info.isPendingAcknowledgment = true;
    model.setRecoveryInfo(info);
    std::optional<DatabaseRecoveryInfo> shown;
    auto recovery = model.recoveryInfoPublisher().subscribe([&](const auto& i) { shown = i; });
    // Acknowledging republishes the notice with its pending flag cleared.
    model.acknowledgeRecovery();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isPendingAcknowledgment);
}

} // namespace
