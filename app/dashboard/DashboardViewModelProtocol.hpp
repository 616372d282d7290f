// What the dashboard window sees of its view model: the real one over the
// daemon, or the canned one the window gets under UI tests. Publishers hand
// a new subscriber the current value where the source holds one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/activity/ActivityGroupCache.hpp"
#include "app/activity/ActivityOutlineItem.hpp"
#include "app/dashboard/DashboardBulkRuleSaveOutcome.hpp"
#include "app/dashboard/DashboardFilter.hpp"
#include "app/dashboard/DashboardStats.hpp"
#include "core/model/DatabaseRecoveryInfo.hpp"
#include "core/model/Rule.hpp"
#include "foundation/publish/Publisher.hpp"

namespace pellmark {

class DashboardViewModelProtocol {
public:
    virtual ~DashboardViewModelProtocol() = default;

    virtual DashboardFilter dashboardFilter() const = 0;
    // The groups of the new tab follow on filteredGroupsPublisher.
    virtual void setDashboardFilter(DashboardFilter filter) = 0;
    virtual bool isInitialLoadComplete() const = 0;

    virtual Publisher<bool>& isDaemonAvailablePublisher() = 0;
    virtual Publisher<std::optional<DatabaseRecoveryInfo>>& recoveryInfoPublisher() = 0;
    virtual void acknowledgeRecovery() = 0;
    virtual Publisher<DashboardStats>& statsPublisher() = 0;
    // The whole row list of the selected tab, on every load and tab change.
    virtual Publisher<GroupList>& filteredGroupsPublisher() = 0;
    // Row-level changes of the selected tab for live batches and pages.
    virtual Publisher<GroupListChange>& incrementalGroupsPublisher() = 0;
    virtual Publisher<std::string>& errorPublisher() = 0;

    virtual void setSelectedItem(std::optional<ActivityOutlineItem> item) = 0;

    virtual void loadInitialData() = 0;
    // Never fails: every failure is folded into the outcome.
    virtual void createRulesBatch(std::vector<Rule> rules, std::function<void(DashboardBulkRuleSaveOutcome)> done) = 0;
    virtual void pauseUpdates() = 0;
    virtual void resumeUpdates() = 0;

    virtual void loadMoreEventsIfNeeded(DashboardFilter tab) = 0;
    virtual void loadInitialPageIfNeeded(DashboardFilter tab) = 0;
    virtual std::int64_t loadedEventCount(DashboardFilter tab) const = 0;
    virtual std::int64_t totalEventCount(DashboardFilter tab) const = 0;
    virtual bool hasMoreEvents(DashboardFilter tab) const = 0;
};

} // namespace pellmark
