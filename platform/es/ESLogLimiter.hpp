// Keeps hot-path log lines to one per key a minute, so a storm of stalls or
// overflows cannot flood the log; the lines carry running counts instead.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/es/ESClock.hpp"

namespace pellmark {

class ESLogLimiter {
public:
    explicit ESLogLimiter(ESClock clock, std::chrono::nanoseconds interval = std::chrono::seconds(60));

    // True when no line of this key was allowed within the interval; it then
    // counts as written.
    bool shouldLog(std::string_view key);

private:
    ESClock clock_;
    std::chrono::nanoseconds interval_;
    std::mutex mutex_;
    std::map<std::string, ESTimePoint, std::less<>> lastWritten_; // guarded by mutex_
};

} // namespace pellmark
