/*
 * Decides which process groups each dashboard tab lists, and works out the row insertions and
 * removals a filtered tab publishes when its list changes. filterGroups first stamps each group
 * from the map, and belongsTo then judges membership from that stamp or, when there is none, from
 * the group's recorded events. tabRowDiff compares two filtered lists by process path, using a
 * trimmed longest-common-subsequence table.
 */
#include "app/dashboard/DashboardTabs.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace pellmark {

namespace {

// A stamp with a source tab keeps the process on that tab alone; a stamp without one puts deny on
// blocked and allow on allowed, and nothing on pending.
bool belongsTo(const ProcessActivityGroup& group, DashboardFilter tab) {
    if (group.pendingSourceTab) return *group.pendingSourceTab == tab;
    if (group.pendingDecision) {
        if (tab == DashboardFilter::blocked) return *group.pendingDecision == Decision::deny();
        if (tab == DashboardFilter::allowed) return *group.pendingDecision == Decision::allow();
        return false;
    }
    switch (tab) {
    case DashboardFilter::blocked: return group.hasBlockedEvents();
    case DashboardFilter::allowed: return group.hasAllowedEvents();
    case DashboardFilter::pending: return group.hasPendingEvents();
    case DashboardFilter::all: return true;
    }
    return false;
}

std::vector<std::string> pathsOf(const GroupList& groups) {
    std::vector<std::string> paths;
    paths.reserve(groups.size());
    for (const auto& group : groups) paths.push_back(group->processPath());
    return paths;
}

} // namespace

GroupList filterGroups(const GroupList& groups, DashboardFilter tab, const PendingDecisionMap& pendingDecisions) {
    GroupList listed;
    for (const auto& group : groups) {
        // Stamping changes the groups themselves, so a group whose path is absent from the map has
        // its earlier stamp cleared.
        if (const auto found = pendingDecisions.find(group->processPath()); found != pendingDecisions.end()) {
            group->pendingDecision = found->second.decision;
            group->pendingSourceTab = found->second.sourceTab;
        } else {
            group->pendingDecision.reset();
            group->pendingSourceTab.reset();
        }
        if (tab == DashboardFilter::all || belongsTo(*group, tab)) listed.push_back(group);
    }
    return listed;
}

TableRowDiff tabRowDiff(DashboardFilter tab, const GroupList& previous, const GroupList& current,
                        const TableRowDiff& unfilteredDiff) {
    if (tab == DashboardFilter::all) return unfilteredDiff;
    const auto a = pathsOf(previous);
    const auto b = pathsOf(current);
    // Common ends first: a live batch mostly changes the top rows, so the
    // table of the longest common subsequence stays small.
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    // Subtracting head keeps the tail from overlapping the common prefix; a.size() - head cannot
    // underflow because head is at most either size.
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    const std::size_t n = a.size() - head - tail;
    const std::size_t m = b.size() - head - tail;
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    // Filled from the end, so lcs[i][j] is the common-subsequence length of the suffixes starting
    // at i and j.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            lcs[i][j] = a[head + i] == b[head + j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        }
    }
    TableRowDiff diff;
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[head + i] == b[head + j]) {
            ++i;
            ++j;
        } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
            diff.insertions.insert(static_cast<int>(head + j++));
        } else {
            diff.removals.insert(static_cast<int>(head + i++));
        }
    }
    return diff;
}

} // namespace pellmark
