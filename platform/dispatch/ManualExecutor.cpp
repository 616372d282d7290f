/*
 * Keeps ready work in a FIFO and delayed work in a map ordered by due time, then posting sequence,
 * all under one mutex. Virtual time moves only in advance. runOne takes a task under the lock but
 * runs it outside, so a task may post more work without deadlocking.
 */
#include "platform/dispatch/ManualExecutor.hpp"

#include <stdexcept>
#include <string>

#include "platform/log/TaskBoundary.hpp"

namespace pellmark {

void ManualExecutor::post(Work work) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(work));
}

void ManualExecutor::postAfter(Duration delay, Work work) {
    std::lock_guard lock(mutex_);
    // The sequence number keeps items due at the same time in posting order.
    delayed_.emplace(std::pair{now_ + std::max(delay, Duration::zero()), nextSequence_++}, std::move(work));
}

ManualExecutor::TimePoint ManualExecutor::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualExecutor::runOne(std::size_t& count, std::size_t limit) {
    Work work;
    {
        std::lock_guard lock(mutex_);
        if (ready_.empty()) return false;
        work = std::move(ready_.front());
        ready_.pop_front();
    }
    // The count rises before the check: with limit 3, the fourth item throws and does not run.
    if (++count > limit) {
        throw std::runtime_error("ManualExecutor: more than " + std::to_string(limit) +
                                 " items ran without the executor becoming idle");
    }
    // As on the real executors, a task that throws ends there.
    log::runContained("concurrency", "A task", work);
    return true;
}

std::size_t ManualExecutor::runUntilIdle(std::size_t limit) {
    std::size_t count = 0;
    while (runOne(count, limit)) {
    }
    return count;
}

std::size_t ManualExecutor::advance(Duration duration, std::size_t limit) {
    std::size_t count = 0;
    const TimePoint target = now() + duration;
    for (;;) {
        while (runOne(count, limit)) {
        }
        std::lock_guard lock(mutex_);
        // Example: now 0, target 10, items due at 4 and 12. The item at 4 moves to ready, now
        // becomes 4, and it runs on the next pass. 12 lies past the target, so now becomes 10 and
        // the call returns.
        if (delayed_.empty() || delayed_.begin()->first.first > target) {
            now_ = target;
            if (ready_.empty()) return count;
            continue;
        }
        auto due = delayed_.extract(delayed_.begin());
        now_ = due.key().first;
        ready_.push_back(std::move(due.mapped()));
    }
}

std::size_t ManualExecutor::readyCount() const {
    std::lock_guard lock(mutex_);
    return ready_.size();
}

std::size_t ManualExecutor::delayedCount() const {
    std::lock_guard lock(mutex_);
    return delayed_.size();
}

} // namespace pellmark
