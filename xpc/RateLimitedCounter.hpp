// Counts something worth a log line but not a line each (events a bounded
// queue dropped, rule patterns that ran out of time) and decides when that
// may be said: at most one line per interval, carrying the running count, so
// a flood cannot turn every occurrence into a log write.
//
// Lock-free: the counter and the time of the next allowed line are atomics,
// so threads that must never wait can count from anywhere.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/concurrency/ContinuousClock.hpp"

namespace pellmark {

class RateLimitedCounter {
public:
    using Clock = std::function<ContinuousClock::time_point()>;

    static constexpr std::chrono::seconds interval{60};

    // `clock` empty: the continuous clock.
    explicit RateLimitedCounter(Clock clock = {});

    // Counts one more. Returns the total so far when a line is due: for the
    // first, then for the first after each interval.
    std::optional<std::uint64_t> add();
    std::uint64_t count() const noexcept { return count_.load(std::memory_order_relaxed); }

private:
    const Clock clock_;
    std::atomic<std::uint64_t> count_{0};
    // Nanoseconds on the clock before which no line is due; the minimum at
    // first, so the first is always said.
    std::atomic<std::int64_t> nextLineAt_;
};

} // namespace pellmark
