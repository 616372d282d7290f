/*
 * Collects statistics counts in memory and writes them as batched upserts. record adds to pending_
 * under the mutex. flush swaps pending_ into a local batch and keeps a copy in flushing_, then
 * writes outside the lock. On success it clears flushing_; on failure it merges flushing_ back
 * into pending_. The periodic loop reaches flush through a weak pointer, and pendingSummary reads
 * both maps, so counts that are being written still show up.
 */
#include "daemon/database/StatsBatcher.hpp"

#include <cmath>

#include "daemon/database/DailyStatsUpsert.hpp"
#include "daemon/database/Sql.hpp"

namespace pellmark {

StatsBatcher::StatsBatcher(std::function<Date()> clock) : clock_(std::move(clock)) {}

void StatsBatcher::record(const StatsKey& key, Decision decision, std::int64_t count) {
    std::lock_guard lock(mutex_);
    pending_[key].add(decision, count);
}

void StatsBatcher::flush(DatabaseManager& databaseManager) {
    Counters batch;
    {
        std::lock_guard lock(mutex_);
        // A non-empty flushing_ means another flush is writing; returning here prevents two
        // writers and a double merge-back after a failure.
        if (pending_.empty() || !flushing_.empty()) return;
        batch.swap(pending_);
        // The copy lets pendingSummary count this batch while it is written, and lets the failure
        // path restore it.
        flushing_ = batch;
    }
    // Whole Unix seconds, truncated toward zero, shared by every row of the batch.
    const auto updatedAt = static_cast<std::int64_t>(std::trunc(clock_().timeIntervalSince1970()));
    try {
        databaseManager.write([&](SQLite::Database& db) {
            // The statement is prepared once per flush, and rebind resets it before each key.
            SQLite::Statement upsert(db, dailyStatsUpsert(DailyStatsUpsertForm::batch));
            for (const auto& [key, counts] : batch) {
                // The argument order must match the placeholders of the batch form; only this form
                // receives total().
                sql::rebind(upsert, {key.date, key.processPath, key.eventType, counts.blocked, counts.allowed,
                                     counts.pending, counts.pendingAllow, counts.pendingDeny, counts.total(),
                                     updatedAt});
                upsert.exec();
            }
        });
    } catch (...) {
        std::lock_guard lock(mutex_);
        // Adding rather than assigning keeps counts recorded during the failed write: 3 allowed in
        // flight plus 2 recorded since gives 5.
        for (const auto& [key, counts] : flushing_) pending_[key].add(counts);
        flushing_.clear();
        throw;
    }
    std::lock_guard lock(mutex_);
    flushing_.clear();
}

std::stop_source StatsBatcher::startPeriodicFlush(std::shared_ptr<DatabaseManager> databaseManager,
                                                  Executor& executor, SleepFunction sleep, double intervalSeconds) {
    // Fractional seconds become nanoseconds: 2.5 gives 2,500,000,000 ns.
    const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(intervalSeconds));
    std::weak_ptr<StatsBatcher> weakSelf = weak_from_this();
    // The step holds the manager strongly and the batcher weakly; once the batcher is gone, each
    // step reports success without writing.
    FlushFunction step = [weakSelf, databaseManager](std::stop_token, AsyncCompletion done) {
        std::exception_ptr error;
        if (auto self = weakSelf.lock()) {
            try {
                self->flush(*databaseManager);
            } catch (...) {
                error = std::current_exception();
            }
        }
        // done runs on every path, with the flush's exception or a null pointer.
        done(error);
    };
    return periodicFlushLoop(executor, interval, std::move(sleep), std::move(step));
}

std::size_t StatsBatcher::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

StatsSummary StatsBatcher::pendingSummary(std::int64_t from, std::int64_t to) const {
    StatsSummary summary;
    std::lock_guard lock(mutex_);
    for (const Counters* counters : {&pending_, &flushing_}) {
        for (const auto& [key, counts] : *counters) {
            // Half-open range: a key dated exactly `to` is left out.
            if (key.date < from || key.date >= to) continue;
            summary.blocked += counts.blocked;
            summary.allowed += counts.allowed;
            summary.pending += counts.pending;
            summary.pendingAllow += counts.pendingAllow;
            summary.pendingDeny += counts.pendingDeny;
            summary.total += counts.total();
        }
    }
    return summary;
}

std::optional<StatsCounts> StatsBatcher::pendingCounts(const StatsKey& key) const {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(key);
    if (it == pending_.end()) return std::nullopt;
    return it->second;
}

} // namespace pellmark
