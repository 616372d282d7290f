// One row of `daily_stats`: the counters of one local day, process path and
// event type. The statistics store writes the table with its own upserts;
// this record is the table's row form for reading it whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "daemon/database/SqlArgument.hpp"

namespace pellmark {

struct DailyStatsRecord {
    // Start of the local day, Unix seconds.
    std::int64_t date = 0;
    std::string processPath;
    // Technical name of the event type, for example "AUTH_OPEN".
    std::string eventType;
    std::int64_t blockedCount = 0;
    std::int64_t allowedCount = 0;
    std::int64_t pendingCount = 0;
    std::int64_t pendingAllowCount = 0;
    std::int64_t pendingDenyCount = 0;
    std::int64_t totalEvents = 0;
    // Whole Unix seconds of the last write, unlike the dates of other tables.
    std::int64_t updatedAt = 0;

    enum class Columns {
        date,
        processPath,
        eventType,
        blockedCount,
        allowedCount,
        pendingCount,
        pendingAllowCount,
        pendingDenyCount,
        totalEvents,
        updatedAt,
    };
    static constexpr std::string_view tableName = "daily_stats";
    static constexpr std::array<std::string_view, 10> columnNames = {
        "date",          "process_path",        "event_type",         "blocked_count", "allowed_count",
        "pending_count", "pending_allow_count", "pending_deny_count", "total_events",  "updated_at",
    };
    static constexpr std::array<std::string_view, 3> primaryKey = {"date", "process_path", "event_type"};
    static constexpr std::string_view columnName(Columns column) { return columnNames[static_cast<int>(column)]; }

    std::vector<SqlArgument> columnValues() const;
    static DailyStatsRecord fromRow(const SQLite::Statement& row);

    bool operator==(const DailyStatsRecord&) const = default;
};

} // namespace pellmark
