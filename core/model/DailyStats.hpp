// One row of per-day statistics: the counts of one local day, process path
// and event type, field for field the daemon's "daily_stats" row. For rows
// the daemon builds, totalEvents = blocked + allowed + pending and pending =
// pendingAllow + pendingDeny.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

struct DailyStats {
    std::int64_t date = 0; // start of the local day, Unix seconds
    std::string processPath;
    std::string eventType; // the event type's technical name
    std::int64_t blockedCount = 0;
    std::int64_t allowedCount = 0;
    std::int64_t pendingCount = 0;
    std::int64_t pendingAllowCount = 0;
    std::int64_t pendingDenyCount = 0;
    std::int64_t totalEvents = 0;
    std::int64_t updatedAt = 0; // Unix seconds

    bool operator==(const DailyStats&) const = default;
};

template <>
struct Codable<DailyStats> {
    static Value encode(const DailyStats& stats);
    static DailyStats decode(const ValueDecoder& decoder);
};

} // namespace pellmark
