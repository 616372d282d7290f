#include "foundation/concurrency/ContinuousClock.hpp"

#include <time.h>

namespace pellmark {

ContinuousClock::time_point ContinuousClock::now() noexcept {
    timespec ts{};
    // CLOCK_BOOTTIME cannot fail on any kernel this runs on.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

} // namespace pellmark
