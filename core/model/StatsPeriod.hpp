// The periods the application asks statistics for.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"

namespace pellmark {

enum class StatsPeriod { today, week, month };

template <>
struct RawTextEnum<StatsPeriod> {
    static constexpr std::string_view typeName = "StatsPeriod";
    static constexpr std::array cases{
        std::pair{StatsPeriod::today, std::string_view("today")},
        std::pair{StatsPeriod::week, std::string_view("week")},
        std::pair{StatsPeriod::month, std::string_view("month")},
    };
};

// Unix seconds; `end` is not included.
struct StatsDateRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const StatsDateRange&) const = default;
};

// The day starts of the period that ends with the local day holding `now`:
// that day alone, or with the six or twenty-nine before it. The steps are
// fixed 86400-second days, so across a daylight-saving change the range
// starts an hour off the earliest day's local midnight.
StatsDateRange dateRange(StatsPeriod period, Date now);

} // namespace pellmark
