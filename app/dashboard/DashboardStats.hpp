// The figures behind the dashboard's statistic cards.
#pragma once

#include <cstdint>
#include <optional>

#include "core/model/StatsSnapshot.hpp"

namespace pellmark {

struct DashboardStats {
    std::int64_t blockedToday = 0;
    std::int64_t allowedToday = 0;
    std::int64_t pendingToday = 0;
    std::int64_t pendingAllowToday = 0;
    std::int64_t pendingDenyToday = 0;
    std::int64_t activeRules = 0;

    // Without a snapshot only the rule count is known.
    static DashboardStats from(const std::optional<StatsSnapshot>& snapshot, std::int64_t ruleCount);
    bool operator==(const DashboardStats&) const = default;
};

} // namespace pellmark
