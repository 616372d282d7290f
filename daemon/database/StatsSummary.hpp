// Sums of statistics counters over a range of days.
#pragma once

#include <cstdint>

namespace pellmark {

// The total is stored, not derived.
struct StatsSummary {
    std::int64_t blocked = 0;
    std::int64_t allowed = 0;
    std::int64_t pending = 0;
    std::int64_t pendingAllow = 0;
    std::int64_t pendingDeny = 0;
    std::int64_t total = 0;

    bool operator==(const StatsSummary&) const = default;
};

} // namespace pellmark
