// Sums decisions per day, process and event type in memory, so that the
// activity path never writes `daily_stats` per event; a flush writes every
// collected key in one transaction.
//
// State: `pending_` (counts recorded since the last flush began) and
// `flushing_` (the batch a flush is writing), both under `mutex_`, which is
// never held while the database writes. A failed flush puts its batch back
// into `pending_`, so no count is lost or written twice.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <unordered_map>

#include "foundation/concurrency/Executor.hpp"
#include "foundation/concurrency/PeriodicFlushLoop.hpp"
#include "core/model/Decision.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/StatsCounts.hpp"
#include "daemon/database/StatsKey.hpp"
#include "daemon/database/StatsSummary.hpp"

namespace pellmark {

class StatsBatcher : public std::enable_shared_from_this<StatsBatcher> {
public:
    // `clock` gives the time written as a row's updated_at.
    explicit StatsBatcher(std::function<Date()> clock = Date::now);

    // Adds `count` events of the decision to the key's pending counters.
    void record(const StatsKey& key, Decision decision, std::int64_t count);

    // Writes the pending counters in one transaction. Returns at once when
    // nothing is pending or another flush is writing. A failed write puts
    // the counts back and throws DatabaseError::queryFailed ("write").
    void flush(DatabaseManager& databaseManager);

    // Flushes every interval on the executor until the returned source is
    // stopped; errors wait for the next interval. The loop holds the batcher
    // weakly and stops writing once it is gone. Each flush blocks the
    // executor's thread while it writes.
    std::stop_source startPeriodicFlush(std::shared_ptr<DatabaseManager> databaseManager, Executor& executor,
                                        SleepFunction sleep, double intervalSeconds);

    // Keys recorded since the last flush began.
    std::size_t pendingCount() const;
    // The unwritten counts (pending and being written) whose day lies in
    // [from, to).
    StatsSummary pendingSummary(std::int64_t from, std::int64_t to) const;
    // The pending counters of one key; not those being written.
    std::optional<StatsCounts> pendingCounts(const StatsKey& key) const;

private:
    using Counters = std::unordered_map<StatsKey, StatsCounts>;

    std::function<Date()> clock_;
    mutable std::mutex mutex_;
    Counters pending_;  // guarded by mutex_
    Counters flushing_; // guarded by mutex_
};

} // namespace pellmark
