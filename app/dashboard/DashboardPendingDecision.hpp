// The decision the dashboard shows for a process in place of what its
// recorded events say: a one-click choice (with the tab it was made on) or
// the action of a rule that now covers the process (no tab).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/dashboard/DashboardFilter.hpp"
#include "core/model/Decision.hpp"

namespace pellmark {

struct DashboardPendingDecision {
    Decision decision;
    std::optional<DashboardFilter> sourceTab;
    bool operator==(const DashboardPendingDecision&) const = default;
};

using PendingDecisionMap = std::map<std::string, DashboardPendingDecision>;

} // namespace pellmark
