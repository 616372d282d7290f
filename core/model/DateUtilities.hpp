// Calendar helpers for per-day statistics.
#pragma once

#include <cstdint>

#include "foundation/coding/Date.hpp"

namespace pellmark::DateUtilities {

// The start of the local calendar day that holds `date`, as whole seconds
// since 1970-01-01 UTC. The time zone is read afresh on every call, so a
// change of the system's zone takes effect at once. On a day whose midnight
// does not exist (a daylight-saving jump at 00:00) the day starts at its
// first existing second.
std::int64_t startOfDayEpoch(Date date);

} // namespace pellmark::DateUtilities
