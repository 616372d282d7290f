/*
 * Counts every add and lets at most one caller per interval get the running total, by racing to
 * move the next-due time forward.
 */
#include "xpc/RateLimitedCounter.hpp"

#include <limits>

namespace pellmark {

// nextLineAt_ starts at the int64 minimum, so the first add always finds a line due.
RateLimitedCounter::RateLimitedCounter(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return ContinuousClock::now(); })),
      nextLineAt_(std::numeric_limits<std::int64_t>::min()) {}

std::optional<std::uint64_t> RateLimitedCounter::add() {
    // fetch_add returns the value before the add, so adding 1 gives the count including this call:
    // the first add yields 1.
    const std::uint64_t total = count_.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::int64_t now = clock_().time_since_epoch().count();
    std::int64_t due = nextLineAt_.load(std::memory_order_relaxed);
    const std::int64_t next = now + std::chrono::nanoseconds(interval).count();
    // One winner per interval among threads dropping at the same moment.
    while (now >= due) {
        // On failure compare_exchange_weak reloads due; if another thread already moved it past
        // now, the loop ends and this call stays silent. With a 60 s interval: a line at t=0 sets
        // the next to 60 s, an add at 30 s returns nothing, one at 61 s returns the total.
        if (nextLineAt_.compare_exchange_weak(due, next, std::memory_order_relaxed)) return total;
    }
    return std::nullopt;
}

} // namespace pellmark
