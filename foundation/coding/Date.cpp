/*
 * Reads the system clock in nanoseconds since 1970 and shifts it to the 2001 reference date.
 */
#include "foundation/coding/Date.hpp"

#include <chrono>

namespace pellmark {

Date Date::now() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    return fromUnix(static_cast<double>(sinceEpoch.count()) / 1e9);
}

} // namespace pellmark
