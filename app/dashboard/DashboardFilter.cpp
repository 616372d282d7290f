/*
 * Maps each dashboard tab to its stored name, its title and the decisions its activity query
 * includes.
 */
#include "app/dashboard/DashboardFilter.hpp"

namespace pellmark {

std::string_view rawValue(DashboardFilter filter) {
    switch (filter) {
    case DashboardFilter::all: return "all";
    case DashboardFilter::blocked: return "blocked";
    case DashboardFilter::allowed: return "allowed";
    case DashboardFilter::pending: return "pending";
    }
    // Reached only by a value outside the four enumerators.
    return "all";
}

std::string_view tabTitle(DashboardFilter filter) {
    switch (filter) {
    case DashboardFilter::all: return "All";
    case DashboardFilter::blocked: return "Blocked";
    case DashboardFilter::allowed: return "Allowed";
    case DashboardFilter::pending: return "Pending";
    }
    return "All";
}

std::optional<DashboardFilter> dashboardFilterFromRawValue(std::string_view text) {
    for (const auto filter : allDashboardFilters) {
        // Matches the text against each tab's rawValue, so parsing and naming stay in step.
        if (rawValue(filter) == text) return filter;
    }
    return std::nullopt;
}

ActivityFilter activityFilter(DashboardFilter filter) {
    const auto deferredAllow = Decision::deferred(ImmediateAction::allow);
    const auto deferredDeny = Decision::deferred(ImmediateAction::deny);
    ActivityFilter result;
    switch (filter) {
    // The all tab leaves the filter default-constructed and adds no decision restriction.
    case DashboardFilter::all: break;
    // Each other tab pairs decisions so that a deferred decision shows under two tabs, e.g. a
    // deferred deny under both blocked and pending.
    case DashboardFilter::blocked: result.includeDecisions = {{Decision::deny(), deferredDeny}}; break;
    case DashboardFilter::allowed: result.includeDecisions = {{Decision::allow(), deferredAllow}}; break;
    case DashboardFilter::pending: result.includeDecisions = {{deferredAllow, deferredDeny}}; break;
    }
    return result;
}

} // namespace pellmark
