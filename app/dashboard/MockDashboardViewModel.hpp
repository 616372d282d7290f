// The dashboard's view model under UI tests: no daemon, canned figures and
// a fixed sample of activity, and a record of what the window asked for
// (pause and resume, pages, saved rule batches) instead of acting on it.
// Runs on the main thread like the real one.
#pragma once

#include <vector>

#include "app/dashboard/DashboardPendingDecision.hpp"
#include "app/dashboard/DashboardViewModelProtocol.hpp"
#include "foundation/publish/CurrentValueSubject.hpp"

namespace pellmark {

class MockDashboardViewModel final : public DashboardViewModelProtocol {
public:
    // 120 events, one a minute back from the moment of the first call: eight
    // applications in turn, five files in turn, and by position in each run
    // of eight three deferred allows, three allows and two denies.
    static const std::vector<ActivityEvent>& sampleActivity();
    // The figures the UI tests expect on the statistics cards.
    static DashboardStats uiTestStats();

    MockDashboardViewModel(DashboardStats stats, std::vector<ActivityEvent> activity, DashboardFilter filter);

    DashboardFilter dashboardFilter() const override { return dashboardFilter_.value(); }
    void setDashboardFilter(DashboardFilter filter) override;
    bool isInitialLoadComplete() const override { return isInitialLoadComplete_; }

    Publisher<bool>& isDaemonAvailablePublisher() override { return isDaemonAvailable_; }
    Publisher<std::optional<DatabaseRecoveryInfo>>& recoveryInfoPublisher() override { return recoveryInfo_; }
    void acknowledgeRecovery() override;
    Publisher<DashboardStats>& statsPublisher() override { return stats_; }
    Publisher<GroupList>& filteredGroupsPublisher() override { return filteredGroups_; }
    Publisher<GroupListChange>& incrementalGroupsPublisher() override { return incrementalGroups_; }
    Publisher<std::string>& errorPublisher() override { return errors_; }

    void setSelectedItem(std::optional<ActivityOutlineItem> item) override { selectedItem_ = std::move(item); }
    const std::optional<ActivityOutlineItem>& selectedItem() const { return selectedItem_; }

    void loadInitialData() override;
    void createRulesBatch(std::vector<Rule> rules, std::function<void(DashboardBulkRuleSaveOutcome)> done) override;
    void pauseUpdates() override;
    void resumeUpdates() override;

    void loadMoreEventsIfNeeded(DashboardFilter tab) override;
    void loadInitialPageIfNeeded(DashboardFilter tab) override;
    std::int64_t loadedEventCount(DashboardFilter) const override { return 0; }
    std::int64_t totalEventCount(DashboardFilter) const override { return 0; }
    bool hasMoreEvents(DashboardFilter) const override { return false; }

    // What a UI test may change while the window shows.
    void setStats(DashboardStats stats) { stats_.send(stats); }
    void setAllActivity(std::vector<ActivityEvent> activity);
    void setPendingDecisions(PendingDecisionMap decisions);
    void setDaemonAvailable(bool available) { isDaemonAvailable_.send(available); }
    void setRecoveryInfo(std::optional<DatabaseRecoveryInfo> info) { recoveryInfo_.send(std::move(info)); }
    const std::vector<ActivityEvent>& allActivity() const { return allActivity_; }
    const PendingDecisionMap& pendingDecisions() const { return pendingDecisions_; }

    // Every rule received in a batch, in arrival order, and each non-empty
    // batch as received.
    std::vector<Rule> createdRules;
    std::vector<std::vector<Rule>> createdRuleBatches;
    int pauseUpdatesCallCount = 0;
    int resumeUpdatesCallCount = 0;
    int loadMoreEventsIfNeededCallCount = 0;
    std::vector<DashboardFilter> loadMoreRequestedFilters;
    int loadInitialPageIfNeededCallCount = 0;
    std::vector<DashboardFilter> loadInitialPageRequestedFilters;

private:
    // The whole sample regrouped and filtered for the tab; runs on every
    // change of the activity, the tab or the pending decisions.
    void publishGroups();

    CurrentValueSubject<DashboardStats> stats_;
    std::vector<ActivityEvent> allActivity_;
    CurrentValueSubject<DashboardFilter> dashboardFilter_;
    std::optional<ActivityOutlineItem> selectedItem_;
    bool isInitialLoadComplete_ = true;
    CurrentValueSubject<bool> isDaemonAvailable_{true};
    CurrentValueSubject<std::optional<DatabaseRecoveryInfo>> recoveryInfo_{std::nullopt};
    PendingDecisionMap pendingDecisions_;
    Subject<std::string> errors_;
    Subject<GroupListChange> incrementalGroups_;
    ActivityGroupCache groupCache_;
    CurrentValueSubject<GroupList> filteredGroups_{GroupList{}};
};

} // namespace pellmark
