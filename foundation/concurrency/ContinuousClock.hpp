// The continuous monotonic clock: CLOCK_BOOTTIME, which keeps counting while
// the machine is suspended, so a sleep or an age measured on it covers the
// time the machine spent asleep.
#pragma once

#include <chrono>
#include <cstdint>

namespace pellmark {

struct ContinuousClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ContinuousClock, duration>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

} // namespace pellmark
