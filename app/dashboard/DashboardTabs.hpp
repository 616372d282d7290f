// Which groups each dashboard tab lists, and the row difference a filtered
// tab publishes. Stateless, so the UI-test view model uses them too.
#pragma once

#include "app/activity/ActivityGroupCache.hpp"
#include "app/dashboard/DashboardPendingDecision.hpp"

namespace pellmark {

// Stamps every input group with its entry of the map (or clears the stamp)
// and answers, in input order, the groups the tab lists.
GroupList filterGroups(const GroupList& groups, DashboardFilter tab, const PendingDecisionMap& pendingDecisions);

// `all`: the cache's own difference. Other tabs: the shortest edit script
// between the two lists of process paths, removals at their positions in
// the previous list, insertions at theirs in the current one.
TableRowDiff tabRowDiff(DashboardFilter tab, const GroupList& previous, const GroupList& current,
                        const TableRowDiff& unfilteredDiff);

} // namespace pellmark
