// The dashboard's four tabs, in the order of its tab strip, and the activity
// query each one pages through.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/model/ActivityFilter.hpp"

namespace pellmark {

enum class DashboardFilter { all, blocked, allowed, pending };

inline constexpr std::array<DashboardFilter, 4> allDashboardFilters{
    DashboardFilter::all, DashboardFilter::blocked, DashboardFilter::allowed, DashboardFilter::pending};

std::string_view rawValue(DashboardFilter filter);
std::string_view tabTitle(DashboardFilter filter);
// Exact, case-sensitive; no value for any other text.
std::optional<DashboardFilter> dashboardFilterFromRawValue(std::string_view text);
// A deferred deny counts as blocked and pending, a deferred allow as allowed
// and pending; nothing else is restricted.
ActivityFilter activityFilter(DashboardFilter filter);

} // namespace pellmark
