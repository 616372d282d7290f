/*
 * Turns the daemon's daily snapshot and the rule count into the dashboard figures.
 */
#include "app/dashboard/DashboardStats.hpp"

#include <algorithm>

namespace pellmark {

DashboardStats DashboardStats::from(const std::optional<StatsSnapshot>& snapshot, std::int64_t ruleCount) {
    if (!snapshot) return DashboardStats{.activeRules = ruleCount};
    // Pending is never below its allow and deny parts: a reported 3 with 2 allow and 4 deny shows
    // 6.
    return DashboardStats{
        .blockedToday = snapshot->blockedCount,
        .allowedToday = snapshot->allowedCount,
        .pendingToday = std::max(snapshot->pendingCount, snapshot->pendingAllowCount + snapshot->pendingDenyCount),
        .pendingAllowToday = snapshot->pendingAllowCount,
        .pendingDenyToday = snapshot->pendingDenyCount,
        .activeRules = ruleCount,
    };
}

} // namespace pellmark
