// The summed statistics of one period, as the daemon answers them.
#pragma once

#include <cstdint>

#include "foundation/coding/Codable.hpp"
#include "core/model/StatsPeriod.hpp"

namespace pellmark {

struct StatsSnapshot {
    StatsPeriod period = StatsPeriod::today;
    std::int64_t blockedCount = 0;
    std::int64_t allowedCount = 0;
    std::int64_t pendingCount = 0;
    std::int64_t pendingAllowCount = 0;
    std::int64_t pendingDenyCount = 0;
    std::int64_t totalEvents = 0;
    std::int64_t startDate = 0; // first second of the range, Unix seconds
    std::int64_t endDate = 0;   // end of the range, not included

    bool operator==(const StatsSnapshot&) const = default;
};

template <>
struct Codable<StatsSnapshot> {
    static Value encode(const StatsSnapshot& snapshot);
    static StatsSnapshot decode(const ValueDecoder& decoder);
};

} // namespace pellmark
