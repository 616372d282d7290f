// The single source of what the dashboard shows: recent activity grouped
// by process, the figures, whether the daemon answers, its recovery notice,
// the decisions picked but not yet settled, and error texts. Everything
// runs on the main executor; answers of the daemon arrive there.
//
// The live stream is subscribed before the history is read, and every
// event that enters the groups is checked against the ids already held, so
// an event is counted once however the two overlap. The groups hold exactly
// the retained events (at most retentionCap).
#pragma once

#include <cstdint>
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
#include "app/dashboard/OwnedTimer.hpp"
#include "app/dashboard/RetainedActivity.hpp"
#include "core/model/PathRule.hpp"
#include "foundation/publish/CurrentValueSubject.hpp"
#include "xpc/app/AppDaemonConnectionProtocol.hpp"

namespace pellmark {

class DashboardViewModel final : public ActivityStreamDelegate,
                                 public std::enable_shared_from_this<DashboardViewModel> {
public:
    static constexpr std::int64_t pageSize = 500;
    static constexpr std::size_t retentionCap = 100000;

    // rulesDidChange carries rules saved anywhere in the application (this
    // view model's own saves included).
    static std::shared_ptr<DashboardViewModel> create(AppDaemonConnectionProtocol& connection, Executor& mainExecutor,
                                                      TimerFactory& timerFactory,
                                                      Subject<std::vector<PathRule>>& rulesDidChange);

    void loadInitialData();
    void acknowledgeRecovery();
    void createRulesBatch(std::vector<Rule> rules, std::function<void(DashboardBulkRuleSaveOutcome)> done);
    void pauseUpdates();
    void resumeUpdates();
    void setDashboardFilter(DashboardFilter filter);

    Publisher<DashboardStats>& statsPublisher() { return stats_; }
    Publisher<bool>& isDaemonAvailablePublisher() { return isDaemonAvailable_; }
    Publisher<std::optional<DatabaseRecoveryInfo>>& recoveryInfoPublisher() { return recoveryInfo_; }
    Publisher<GroupList>& filteredGroupsPublisher() { return filteredGroups_; }
    Publisher<GroupListChange>& incrementalGroupsPublisher() { return incrementalGroups_; }
    Publisher<std::string>& errorPublisher() { return errors_; }
    Publisher<PendingDecisionMap>& pendingDecisionsPublisher() { return pendingDecisions_; }
    // The text of the live stream's last failed subscription; none once one succeeds.
    Publisher<std::optional<std::string>>& streamErrorPublisher() { return streamError_; }

    bool isInitialLoadComplete() const { return isInitialLoadComplete_; }
    bool isDaemonAvailable() const { return isDaemonAvailable_.value(); }
    DashboardFilter dashboardFilter() const { return dashboardFilter_; }
    const PendingDecisionMap& pendingDecisions() const { return pendingDecisions_.value(); }
    const DashboardStats& stats() const { return stats_.value(); }
    const ActivityGroupCache& groupCache() const { return groupCache_; }
    const RetainedActivity& retainedActivity() const { return retained_; }
    std::size_t seenEventCount() const { return seenEventIDs_.size(); }
    bool isStatsTimerRunning() const { return statsTimer_.isRunning(); }
    bool isHealthCheckRunning() const { return static_cast<bool>(healthCheckTimer_); }
    int reloadCount() const { return reloadCount_; }
    std::int64_t loadedEventCount(DashboardFilter tab) const;
    std::int64_t totalEventCount(DashboardFilter tab) const;

    void didReceiveActivityBatch(const std::vector<ActivityEvent>& events) override;
    void didReceivePatternBatch(const std::vector<AccessPattern>&) override {}
    void streamPaused(const std::string& reason) override;
    void streamResumed() override;

private:
    DashboardViewModel(AppDaemonConnectionProtocol& connection, Executor& mainExecutor, TimerFactory& timerFactory,
                       Subject<std::vector<PathRule>>& rulesDidChange);
    void start();

    void performInitialLoad(std::uint64_t generation);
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
    void handleRulesDidChange(const std::vector<PathRule>& rules);
    void setPending(PendingDecisionMap map);

    AppDaemonConnectionProtocol& connection_;
    Executor& executor_;
    TimerFactory& timerFactory_;
    Subject<std::vector<PathRule>>& rulesDidChange_;

    CurrentValueSubject<DashboardStats> stats_{DashboardStats{}};
    CurrentValueSubject<bool> isDaemonAvailable_{true};
    CurrentValueSubject<std::optional<DatabaseRecoveryInfo>> recoveryInfo_{std::nullopt};
    CurrentValueSubject<PendingDecisionMap> pendingDecisions_{PendingDecisionMap{}};
    CurrentValueSubject<std::optional<std::string>> streamError_{std::nullopt};
    CurrentValueSubject<GroupList> filteredGroups_{GroupList{}};
    Subject<GroupListChange> incrementalGroups_;
    Subject<std::string> errors_;

    DashboardFilter dashboardFilter_ = DashboardFilter::all;
    bool isInitialLoadComplete_ = false;
    bool isUpdatesPaused_ = false;
    bool isSubscribed_ = false;
    std::uint64_t generation_ = 0;
    int reloadCount_ = 0;
    // Live events that arrive while a history read is on its way; merged
    // with the history by id when it lands.
    std::optional<std::vector<ActivityEvent>> heldDuringLoad_;
    struct TabPage {
        std::int64_t loadedCount = 0;
        std::int64_t totalCount = 0;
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
    Subscription rulesSubscription_;
};

} // namespace pellmark
