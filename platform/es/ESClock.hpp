// The clock the layer's deadlines and rate limits read: the steady clock in
// production, a virtual one in tests.
#pragma once

#include <chrono>
#include <functional>

namespace pellmark {

using ESTimePoint = std::chrono::steady_clock::time_point;
using ESClock = std::function<ESTimePoint()>;

inline ESClock esSteadyClock() {
    return [] { return std::chrono::steady_clock::now(); };
}

} // namespace pellmark
