// The date-range pop-up's four entries ("Today", "Last 7 Days", "Last 30
// Days", "All Time") as bounds of an activity filter, in the local calendar.
#pragma once

#include "core/model/ActivityFilter.hpp"
#include "foundation/coding/Date.hpp"

namespace pellmark {

// 0: local midnight today; 1 and 2: now moved back 7 or 30 calendar days
// (the wall-clock time stays across a daylight-saving change); anything
// else: no start. The end is always cleared; nothing else is touched.
void applyDateRange(ActivityFilter& filter, int index, Date now = Date::now());

} // namespace pellmark
