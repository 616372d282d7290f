// The single source of what the dashboard shows: recent activity grouped
// by process, the figures, whether the daemon answers, its recovery notice,
// the decisions picked but not yet settled, and error texts. Everything
// runs on the main executor; answers of the daemon arrive there.
//
// The live stream is subscribed before the history is read, and every
// event that enters the groups (live, history or an older page) is checked
// against the ids already held, so an event is counted once however they
// overlap. The groups hold exactly the retained events (at most
// retentionCap). An invalidated or interrupted connection marks the daemon
// unavailable until a health check reaches it again.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/activity/ActivityGroupCache.hpp"
#include "app/dashboard/DashboardBulkRuleSaveOutcome.hpp"
#include "app/dashboard/DashboardPendingDecision.hpp"
#include "app/dashboard/DashboardStats.hpp"
#include "app/dashboard/DashboardStatsTimer.hpp"
#include "app/dashboard/DashboardViewModelProtocol.hpp"
#include "app/dashboard/OwnedTimer.hpp"
#include "app/dashboard/RetainedActivity.hpp"
#include "core/model/PathRule.hpp"
#include "foundation/publish/CurrentValueSubject.hpp"
#include "platform/log/Logger.hpp"
#include "xpc/app/AppDaemonConnectionProtocol.hpp"

namespace pellmark {

class DashboardViewModel final : public DashboardViewModelProtocol,
                                 public ActivityStreamDelegate,
                                 public std::enable_shared_from_this<DashboardViewModel> {
public:
    static constexpr std::int64_t pageSize = 500;
    static constexpr std::size_t retentionCap = 100000;

    // rulesDidChange carries rules saved anywhere in the application (this
    // view model's own saves included).
    static std::shared_ptr<DashboardViewModel> create(AppDaemonConnectionProtocol& connection, Executor& mainExecutor,
                                                      TimerFactory& timerFactory,
                                                      Subject<std::vector<PathRule>>& rulesDidChange);

    void loadInitialData() override;
    void acknowledgeRecovery() override;
    void createRulesBatch(std::vector<Rule> rules, std::function<void(DashboardBulkRuleSaveOutcome)> done) override;
    void pauseUpdates() override;
    void resumeUpdates() override;
    void setDashboardFilter(DashboardFilter filter) override;

    // Selection and single rules. Each `done` runs once the operation has
    // ended, whatever came of it (failures go to the log and, for a picked
    // decision, to errorPublisher).
    void setSelectedItem(std::optional<ActivityOutlineItem> item) override { selectedItem_.send(std::move(item)); }
    const std::optional<ActivityOutlineItem>& selectedItem() const { return selectedItem_.value(); }
    void allowSelectedItem(std::function<void()> done = {}) { decideSelectedItem(Decision::allow(), std::move(done)); }
    void blockSelectedItem(std::function<void()> done = {}) { decideSelectedItem(Decision::deny(), std::move(done)); }
    // Saves a rule for the selected row (its file, or the whole process for
    // a group) and stamps the process with the decision meanwhile.
    void decideSelectedItem(Decision decision, std::function<void()> done = {});
    void createRule(Rule rule, std::function<void()> done = {});

    // Paging of older activity per tab.
    void loadMoreEventsIfNeeded(DashboardFilter tab) override;
    void loadInitialPageIfNeeded(DashboardFilter tab) override;
    std::int64_t loadedEventCount(DashboardFilter tab) const override;
    std::int64_t totalEventCount(DashboardFilter tab) const override;
    bool hasMoreEvents(DashboardFilter tab) const override;
    bool isLoadingPage(DashboardFilter tab) const;

    Publisher<DashboardStats>& statsPublisher() override { return stats_; }
    Publisher<bool>& isDaemonAvailablePublisher() override { return isDaemonAvailable_; }
    Publisher<std::optional<DatabaseRecoveryInfo>>& recoveryInfoPublisher() override { return recoveryInfo_; }
    Publisher<GroupList>& filteredGroupsPublisher() override { return filteredGroups_; }
    Publisher<GroupListChange>& incrementalGroupsPublisher() override { return incrementalGroups_; }
    Publisher<std::string>& errorPublisher() override { return errors_; }
    Publisher<PendingDecisionMap>& pendingDecisionsPublisher() { return pendingDecisions_; }
    Publisher<std::optional<ActivityOutlineItem>>& selectedItemPublisher() { return selectedItem_; }
    // The text of the live stream's last failed subscription; none once one succeeds.
    Publisher<std::optional<std::string>>& streamErrorPublisher() { return streamError_; }

    bool isInitialLoadComplete() const override { return isInitialLoadComplete_; }
    bool isDaemonAvailable() const { return isDaemonAvailable_.value(); }
    DashboardFilter dashboardFilter() const override { return dashboardFilter_; }
    const PendingDecisionMap& pendingDecisions() const { return pendingDecisions_.value(); }
    const DashboardStats& stats() const { return stats_.value(); }
    const std::vector<Rule>& rules() const { return rules_; }
    const ActivityGroupCache& groupCache() const { return groupCache_; }
    const RetainedActivity& retainedActivity() const { return retained_; }
    std::size_t seenEventCount() const { return seenEventIDs_.size(); }
    bool isStatsTimerRunning() const { return statsTimer_.isRunning(); }
    bool isHealthCheckRunning() const { return static_cast<bool>(healthCheckTimer_); }
    int reloadCount() const { return reloadCount_; }

    void didReceiveActivityBatch(const std::vector<ActivityEvent>& events) override;
    void didReceivePatternBatch(const std::vector<AccessPattern>&) override {}
    void streamPaused(const std::string& reason) override;
    void streamResumed() override;

private:
    DashboardViewModel(AppDaemonConnectionProtocol& connection, Executor& mainExecutor, TimerFactory& timerFactory,
                       Subject<std::vector<PathRule>>& rulesDidChange);
    static const log::Logger& logger();
    void start();

    void performInitialLoad(std::uint64_t generation);
    // `done` runs also when a newer load took this one's place.
    void loadHistoricalActivity(std::function<void()> done);
    void finishHistoricalLoad(const std::vector<ActivityPage>& pages);
    void subscribeToActivityStream(std::uint64_t generation);
    void mergeLive(std::vector<ActivityEvent> events);
    void publishFiltered();
    void publishIncremental(const GroupListChange& change);
    void refreshStats();
    void recomputeStats();
    void markDaemonUnavailable();
    void markDaemonAvailable();
    void handleConnectionLost(const char* message);
    void handleRulesDidChange(const std::vector<PathRule>& rules);
    void setPending(PendingDecisionMap map);
    void postRulesDidChange(const std::vector<Rule>& saved);
    // Reads the rules again and reloads the activity after a save; `done`
    // gets the error of the rules read, or none.
    void refreshAfterSave(std::function<void(std::exception_ptr)> done);
    void failDecision(const std::string& processPath, const std::exception_ptr& error);
    void mergePage(DashboardFilter tab, std::int64_t offset, std::uint64_t epoch, AsyncResult<ActivityPage> result);

    AppDaemonConnectionProtocol& connection_;
    Executor& executor_;
    TimerFactory& timerFactory_;
    Subject<std::vector<PathRule>>& rulesDidChange_;

    CurrentValueSubject<DashboardStats> stats_{DashboardStats{}};
    CurrentValueSubject<bool> isDaemonAvailable_{true};
    CurrentValueSubject<std::optional<DatabaseRecoveryInfo>> recoveryInfo_{std::nullopt};
    CurrentValueSubject<PendingDecisionMap> pendingDecisions_{PendingDecisionMap{}};
    CurrentValueSubject<std::optional<std::string>> streamError_{std::nullopt};
    CurrentValueSubject<std::optional<ActivityOutlineItem>> selectedItem_{std::nullopt};
    CurrentValueSubject<GroupList> filteredGroups_{GroupList{}};
    Subject<GroupListChange> incrementalGroups_;
    Subject<std::string> errors_;

    DashboardFilter dashboardFilter_ = DashboardFilter::all;
    bool isInitialLoadComplete_ = false;
    bool isUpdatesPaused_ = false;
    bool isSubscribed_ = false;
    std::uint64_t generation_ = 0;
    // Raised by every history load: a page asked for before it belongs to
    // paging state that no longer exists.
    std::uint64_t historyEpoch_ = 0;
    int reloadCount_ = 0;
    // Live events that arrive while a history read is on its way; merged
    // with the history by id when it lands.
    std::optional<std::vector<ActivityEvent>> heldDuringLoad_;
    struct TabPage {
        std::int64_t loadedCount = 0;
        std::int64_t totalCount = 0;
        bool isLoading = false;
    };
    std::map<DashboardFilter, TabPage> tabPagination_;
    RetainedActivity retained_;
    std::unordered_set<UUID> seenEventIDs_;
    ActivityGroupCache groupCache_;
    GroupList lastFilteredGroups_;
    std::vector<Rule> rules_;
    std::optional<StatsSnapshot> daemonStats_;
    bool statsInFlight_ = false;
    DashboardStatsTimer statsTimer_;
    OwnedTimer healthCheckTimer_;
    OwnedTimer subscribeRetryTimer_;
    Subscription invalidationSubscription_;
    Subscription interruptionSubscription_;
    Subscription rulesSubscription_;
};

} // namespace pellmark
