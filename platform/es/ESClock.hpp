// The clock the layer's deadlines and rate limits read: the steady clock in
// production, a virtual one in tests.
#pragma once

#include <time.h>

#include <chrono>
#include <functional>

namespace pellmark {

using ESTimePoint = std::chrono::steady_clock::time_point;
using ESClock = std::function<ESTimePoint()>;

inline ESClock esSteadyClock() {
    return [] { return std::chrono::steady_clock::now(); };
}

// The steady clock to within a few milliseconds, for a once-a-second check
// on a path taken for every event: it is read without the cost of the
// precise clock.
inline ESClock esCoarseSteadyClock() {
    return [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return ESTimePoint(std::chrono::duration_cast<ESTimePoint::duration>(std::chrono::seconds(now.tv_sec) +
                                                                             std::chrono::nanoseconds(now.tv_nsec)));
    };
}

} // namespace pellmark
