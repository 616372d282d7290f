/*
 * Builds the text of the daily_stats upsert. Both forms insert a new row or, when a row with the
 * same date, process path and event type exists, add the new counters to the stored ones and
 * replace updated_at.
 */
#include "daemon/database/DailyStatsUpsert.hpp"

namespace pellmark {

std::string dailyStatsUpsert(DailyStatsUpsertForm form) {
    // The batch form binds total_events as the ninth argument; the single-event form writes a
    // literal 1 there, so its updated_at is the ninth placeholder instead of the tenth.
    const bool batch = form == DailyStatsUpsertForm::batch;
    return std::string("    INSERT INTO daily_stats (\n"
                       "        date, process_path, event_type,\n"
                       "        blocked_count, allowed_count, pending_count,\n"
                       "        pending_allow_count, pending_deny_count,\n"
                       "        total_events, updated_at\n"
                       "    )\n") +
           (batch ? "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n" : "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)\n") +
           "    ON CONFLICT(date, process_path, event_type) DO UPDATE SET\n"
           "        blocked_count = blocked_count + excluded.blocked_count,\n"
           "        allowed_count = allowed_count + excluded.allowed_count,\n"
           "        pending_count = pending_count + excluded.pending_count,\n"
           "        pending_allow_count = pending_allow_count + excluded.pending_allow_count,\n"
           "        pending_deny_count = pending_deny_count + excluded.pending_deny_count,\n" +
           (batch ? "        total_events = total_events + excluded.total_events,\n"
                  : "        total_events = total_events + 1,\n") +
           "        updated_at = excluded.updated_at";
}

} // namespace pellmark
