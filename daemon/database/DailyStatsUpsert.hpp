// The upsert that adds counters to one row of `daily_stats`: a batch adds
// its own total (ten arguments), a single event adds 1 (nine arguments,
// no total). Every writer keeps total_events growing by exactly what the
// three outcome counters grow by together.
#pragma once

#include <string>

namespace pellmark {

enum class DailyStatsUpsertForm { batch, singleEvent };

std::string dailyStatsUpsert(DailyStatsUpsertForm form);

} // namespace pellmark
