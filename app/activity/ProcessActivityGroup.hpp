// All loaded activity of one process path, newest first, with counters kept
// up to date as live events are put in front and older pages behind, so a
// row is drawn without walking the events. One shared object per path: the
// cache, the view model and the rows all see its changes and the stamp of
// the user's not yet saved decision. Used on one thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/dashboard/DashboardFilter.hpp"
#include "core/model/ActivityEvent.hpp"

namespace pellmark {

struct DecisionBreakdown {
    std::int64_t allowedCount = 0;
    std::int64_t blockedCount = 0;
    std::int64_t pendingAllowCount = 0;
    std::int64_t pendingDenyCount = 0;

    bool hasBlockedEvents() const { return blockedCount > 0 || pendingDenyCount > 0; }
    bool hasAllowedEvents() const { return allowedCount > 0 || pendingAllowCount > 0; }
    bool hasPendingEvents() const { return pendingAllowCount > 0 || pendingDenyCount > 0; }
    bool operator==(const DecisionBreakdown&) const = default;
};

class ProcessActivityGroup {
public:
    ProcessActivityGroup(std::string processPath, std::vector<ActivityEvent> events);

    // Sorts newest first (stable); the path and the stamp stay.
    void replaceEvents(std::vector<ActivityEvent> events);
    // Older than every stored event, newest first; added at the back.
    void appendEvents(const std::vector<ActivityEvent>& events);
    // Newer than every stored event; the first given becomes the first stored.
    void prependEvents(const std::vector<ActivityEvent>& events);
    // Drops the events with these identifiers (the ones the retention cap let
    // go) and counts the rest afresh. Answers how many went.
    std::size_t removeEvents(const std::unordered_set<UUID>& ids);

    const std::string& processPath() const { return processPath_; }
    std::string displayName() const;
    const std::vector<ActivityEvent>& events() const;
    const ActivityEvent* latestEvent() const { return storage_.empty() ? nullptr : &storage_.front(); }

    std::int64_t eventCount() const { return state_.eventCount; }
    std::int64_t readCount() const { return state_.readCount; }
    std::int64_t writeCount() const { return state_.writeCount; }
    std::optional<Date> latestTimestamp() const { return state_.latestTimestamp; }
    Decision predominantDecision() const { return state_.predominantDecision; }
    Decision displayDecision() const { return pendingDecision.value_or(state_.predominantDecision); }
    DecisionBreakdown decisionBreakdown() const { return state_.breakdown; }
    bool hasPendingEvents() const { return state_.breakdown.hasPendingEvents(); }
    bool hasBlockedEvents() const { return state_.breakdown.hasBlockedEvents(); }
    bool hasAllowedEvents() const { return state_.breakdown.hasAllowedEvents(); }
    bool hasMixedDecisions() const;
    bool isDefaultRuleOnly() const { return state_.eventCount >= 1 && state_.eventCount == state_.defaultSourceCount; }
    bool isGlobalRuleOnly() const { return state_.eventCount >= 1 && state_.eventCount == state_.globalSourceCount; }
    bool isMonitoringOnly() const {
        return state_.eventCount >= 1 && state_.eventCount == state_.leadingProtectionPausedCount;
    }
    bool isExpandable() const { return state_.eventCount > 0; }

    std::string operationSummary() const;
    std::optional<std::string> monitoringOnlySummary() const;
    std::optional<std::string> decisionSummary() const;

    // Same path and the same events in stored order; the stamp plays no part.
    bool operator==(const ProcessActivityGroup& other) const;

    // Written by the dashboard's tab filtering only.
    std::optional<Decision> pendingDecision;
    std::optional<DashboardFilter> pendingSourceTab;

private:
    struct AggregateState {
        std::int64_t eventCount = 0;
        std::int64_t readCount = 0;
        std::int64_t writeCount = 0;
        std::optional<Date> latestTimestamp;
        DecisionBreakdown breakdown;
        std::int64_t defaultSourceCount = 0;
        std::int64_t globalSourceCount = 0;
        std::int64_t leadingProtectionPausedCount = 0;
        Decision predominantDecision = Decision::deferred(ImmediateAction::allow);
    };

    void recount();
    void addCounts(const ActivityEvent& event);
    void updatePredominant();

    std::string processPath_;
    std::deque<ActivityEvent> storage_;
    mutable std::vector<ActivityEvent> snapshot_;
    mutable bool snapshotValid_ = false;
    AggregateState state_;
};

} // namespace pellmark
