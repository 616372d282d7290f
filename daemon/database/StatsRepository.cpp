/*
 * Works on the daily_stats table directly, always inside a read or write body of the database
 * manager. Single events are upserted, period totals and filtered sums are read back, and old days
 * are deleted by a cutoff measured from the start of the local day. Every outside value is bound
 * as an argument; only fixed column names from counterColumn are joined into statement text.
 */
#include "daemon/database/StatsRepository.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/model/DateUtilities.hpp"
#include "core/model/StatsError.hpp"
#include "daemon/database/DailyStatsUpsert.hpp"
#include "daemon/database/RowDecoding.hpp"
#include "daemon/database/Sql.hpp"
#include "daemon/database/StatsCounts.hpp"

namespace pellmark {

namespace {

constexpr std::int64_t secondsPerDay = 86400;

// SUM over no rows is NULL, and COALESCE turns it into 0; the date range is half-open, [start,
// end).
constexpr const char* periodSums = "    SELECT\n"
                                   "        COALESCE(SUM(blocked_count), 0) as blocked,\n"
                                   "        COALESCE(SUM(allowed_count), 0) as allowed,\n"
                                   "        COALESCE(SUM(pending_count), 0) as pending,\n"
                                   "        COALESCE(SUM(pending_allow_count), 0) as pending_allow,\n"
                                   "        COALESCE(SUM(pending_deny_count), 0) as pending_deny,\n"
                                   "        COALESCE(SUM(total_events), 0) as total\n"
                                   "    FROM daily_stats\n"
                                   "    WHERE date >= ? AND date < ?";

// Truncates toward zero, so fractions of a second are dropped.
std::int64_t wholeSeconds(Date date) { return static_cast<std::int64_t>(std::trunc(date.timeIntervalSince1970())); }

// A column that is missing or holds no integer counts 0.
std::int64_t integerOrZero(const SQLite::Statement& row, std::string_view column) {
    try {
        return RowDecoding::int64(row, column);
    } catch (const RowDecodingError&) {
        return 0;
    }
}

// The counter column a decision adds to.
const char* counterColumn(Decision decision) {
    // Only these three fixed names can come back, which is what lets summary join them into SQL
    // text.
    switch (decision.kind()) {
    case Decision::Kind::allow: return "allowed_count";
    case Decision::Kind::deny: return "blocked_count";
    case Decision::Kind::deferred: break;
    }
    return "pending_count";
}

} // namespace

StatsRepository::StatsRepository(std::shared_ptr<DatabaseManager> databaseManager)
    : databaseManager_(std::move(databaseManager)) {}

void StatsRepository::recordEvent(std::int64_t date, const std::string& processPath, const std::string& eventType,
                                  Decision decision, Date timestamp) {
    // An empty path is rejected before any write is started.
    if (processPath.empty()) throw StatsError::invalidProcessPath("Process path cannot be empty");
    StatsCounts counts;
    // The one-event counters follow StatsCounts::add: a deferred decision sets pending and one of
    // its two parts to 1.
    counts.add(decision, 1);
    databaseManager_->write([&](SQLite::Database& db) {
        // The arguments must match the single-event form's placeholders, which take no total,
        // unlike the batch form.
        sql::execute(db, dailyStatsUpsert(DailyStatsUpsertForm::singleEvent),
                     {date, processPath, eventType, counts.blocked, counts.allowed, counts.pending,
                      counts.pendingAllow, counts.pendingDeny, wholeSeconds(timestamp)});
    });
}

StatsSnapshot StatsRepository::snapshot(StatsPeriod period, Date now) {
    const StatsDateRange range = dateRange(period, now);
    StatsSnapshot snapshot{.period = period, .startDate = range.start, .endDate = range.end};
    databaseManager_->read([&](SQLite::Database& db) {
        SQLite::Statement sums = sql::prepare(db, periodSums, {range.start, range.end});
        // With no result row, the counts stay as the snapshot was initialised.
        if (!sums.executeStep()) return;
        snapshot.blockedCount = integerOrZero(sums, "blocked");
        snapshot.allowedCount = integerOrZero(sums, "allowed");
        snapshot.pendingCount = integerOrZero(sums, "pending");
        snapshot.pendingAllowCount = integerOrZero(sums, "pending_allow");
        snapshot.pendingDenyCount = integerOrZero(sums, "pending_deny");
        snapshot.totalEvents = integerOrZero(sums, "total");
    });
    return snapshot;
}

std::int64_t StatsRepository::deleteStats(std::int64_t olderThanDays, Date now) {
    // With today starting at D and olderThanDays 7, the cutoff is D + 86400 - 604800 = D - 6 days,
    // keeping today and six earlier days; 0 gives D + 86400 and deletes today as well.
    const std::int64_t cutoff = DateUtilities::startOfDayEpoch(now) + secondsPerDay - olderThanDays * secondsPerDay;
    return databaseManager_->write(
        [&](SQLite::Database& db) -> std::int64_t { return sql::execute(db, "DELETE FROM daily_stats WHERE date < ?", {cutoff}); });
}

std::int64_t StatsRepository::summary(const std::optional<ActivityFilter>& filter) {
    std::vector<std::string> columns;
    // Decisions map to counter columns with duplicates removed: allow, deny, allow gives
    // allowed_count, blocked_count.
    if (filter && filter->includeDecisions) {
        for (const Decision& decision : *filter->includeDecisions) {
            const std::string column = counterColumn(decision);
            if (std::find(columns.begin(), columns.end(), column) == columns.end()) columns.push_back(column);
        }
    }
    // With no filter or no decisions, the query sums total_events.
    if (columns.empty()) columns.push_back("total_events");

    std::string sum;
    // For example, "SUM(allowed_count) + SUM(blocked_count)"; over no rows every SUM is NULL, so
    // the whole expression is NULL and COALESCE gives 0.
    for (const auto& column : columns) sum += (sum.empty() ? "SUM(" : " + SUM(") + column + ")";
    std::string text = "SELECT COALESCE(" + sum + ", 0) FROM daily_stats";

    std::vector<std::string> conditions;
    sql::Arguments arguments;
    if (filter) {
        if (filter->startDate) {
            conditions.push_back("date >= ?");
            arguments.emplace_back(wholeSeconds(*filter->startDate));
        }
        if (filter->endDate) {
            conditions.push_back("date < ?");
            arguments.emplace_back(wholeSeconds(*filter->endDate));
        }
        // An empty prefix adds no condition, so every path matches.
        if (filter->processPathPrefix && !filter->processPathPrefix->empty()) {
            // A byte-exact prefix test: LIKE would read "%" and "_" in a
            // path as wildcards and ignore the case of ASCII letters.
            conditions.push_back("substr(process_path, 1, length(?)) = ?");
            // The prefix is bound twice, once for length(?) and once for the comparison, in
            // placeholder order.
            arguments.emplace_back(*filter->processPathPrefix);
            arguments.emplace_back(*filter->processPathPrefix);
        }
    }
    // The conditions are joined in the same order as their arguments, so each placeholder meets
    // its own value.
    for (std::size_t i = 0; i < conditions.size(); ++i) text += (i == 0 ? " WHERE " : " AND ") + conditions[i];

    // A result that is not an integer also reads as 0.
    return databaseManager_->read([&](SQLite::Database& db) { return sql::fetchInteger(db, text, arguments).value_or(0); });
}

} // namespace pellmark
