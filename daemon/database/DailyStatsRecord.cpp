/*
 * Converts a daily_stats row between its record and SQL forms: columnValues gives the fields as
 * statement arguments in the order of columnNames, and fromRow reads each field back through
 * RowDecoding by its column name.
 */
#include "daemon/database/DailyStatsRecord.hpp"

#include "daemon/database/RowDecoding.hpp"

namespace pellmark {

// This order must stay that of columnNames and the Columns enum, or values land under the wrong
// column names.
std::vector<SqlArgument> DailyStatsRecord::columnValues() const {
    return {date,         processPath,       eventType,        blockedCount, allowedCount,
            pendingCount, pendingAllowCount, pendingDenyCount, totalEvents,  updatedAt};
}

DailyStatsRecord DailyStatsRecord::fromRow(const SQLite::Statement& row) {
    return DailyStatsRecord{
        .date = RowDecoding::int64(row, "date"),
        .processPath = RowDecoding::string(row, "process_path"),
        .eventType = RowDecoding::string(row, "event_type"),
        .blockedCount = RowDecoding::int64(row, "blocked_count"),
        .allowedCount = RowDecoding::int64(row, "allowed_count"),
        .pendingCount = RowDecoding::int64(row, "pending_count"),
        .pendingAllowCount = RowDecoding::int64(row, "pending_allow_count"),
        .pendingDenyCount = RowDecoding::int64(row, "pending_deny_count"),
        .totalEvents = RowDecoding::int64(row, "total_events"),
        .updatedAt = RowDecoding::int64(row, "updated_at"),
    };
}

} // namespace pellmark
