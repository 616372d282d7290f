#include "daemon/database/ActivityRepository.hpp"

#include "daemon/database/Sql.hpp"

namespace pellmark {

namespace {

// The stored decision codes that keep a reserve.
constexpr int denyCode = 2;
constexpr int deferredDenyCode = 4;
constexpr int deferredAllowCode = 3;

} // namespace

ActivityRepository::ActivityRepository(std::shared_ptr<DatabaseManager> databaseManager)
    : databaseManager_(std::move(databaseManager)) {}

std::int64_t ActivityRepository::deleteEvents(Date olderThan) {
    return databaseManager_->write([&](SQLite::Database& db) -> std::int64_t {
        return sql::execute(db, "DELETE FROM activity_events WHERE timestamp < ?", {olderThan});
    });
}

std::int64_t ActivityRepository::pruneEvents(std::int64_t keepingNewest, std::int64_t reservePerDecision) {
    return databaseManager_->write([&](SQLite::Database& db) -> std::int64_t {
        if (keepingNewest < 1) return sql::execute(db, "DELETE FROM activity_events");
        // The timestamp of the n-th newest event, found through the index
        // instead of counting rows.
        const auto cutoff = sql::fetchText(db,
                                           "SELECT timestamp FROM activity_events "
                                           "ORDER BY timestamp DESC LIMIT 1 OFFSET ?",
                                           {keepingNewest - 1});
        if (!cutoff) return 0;
        if (reservePerDecision < 1) {
            return sql::execute(db, "DELETE FROM activity_events WHERE timestamp < ?", {*cutoff});
        }
        const std::string newestOfDecision =
            "SELECT id FROM (SELECT id FROM activity_events WHERE decision = ? ORDER BY timestamp DESC LIMIT ?)";
        return sql::execute(db,
                            "DELETE FROM activity_events WHERE timestamp < ? AND id NOT IN (" + newestOfDecision +
                                " UNION ALL " + newestOfDecision + " UNION ALL " + newestOfDecision + ")",
                            {*cutoff, denyCode, reservePerDecision, deferredDenyCode, reservePerDecision,
                             deferredAllowCode, reservePerDecision});
    });
}

} // namespace pellmark
