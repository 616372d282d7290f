// A store of per-day decision statistics.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/coding/Date.hpp"
#include "core/model/ActivityFilter.hpp"
#include "core/model/Decision.hpp"
#include "core/model/StatsPeriod.hpp"
#include "core/model/StatsSnapshot.hpp"

namespace pellmark {

class StatsRepositoryProtocol {
public:
    virtual ~StatsRepositoryProtocol() = default;

    // Counts one event; `date` is the start of its local day (Unix seconds).
    virtual void recordEvent(std::int64_t date, const std::string& processPath, const std::string& eventType,
                             Decision decision, Date timestamp) = 0;
    // The sums of the period that holds `now`.
    virtual StatsSnapshot snapshot(StatsPeriod period, Date now) = 0;
    // Deletes the days before the last `olderThanDays` (today included);
    // returns the rows deleted.
    virtual std::int64_t deleteStats(std::int64_t olderThanDays, Date now) = 0;
    // The number of events the filter's day range, process prefix and
    // decisions cover; every event without a filter.
    virtual std::int64_t summary(const std::optional<ActivityFilter>& filter) = 0;
};

} // namespace pellmark
