/*
 * Lets each key's log line through at most once per interval, remembering when each key last
 * passed.
 */
#include "platform/es/ESLogLimiter.hpp"

namespace pellmark {

ESLogLimiter::ESLogLimiter(ESClock clock, std::chrono::nanoseconds interval)
    : clock_(std::move(clock)), interval_(interval) {}

bool ESLogLimiter::shouldLog(std::string_view key) {
    const ESTimePoint now = clock_();
    std::lock_guard lock(mutex_);
    const auto found = lastWritten_.find(key);
    if (found != lastWritten_.end()) {
        if (now - found->second < interval_) {
            return false;
        }
        found->second = now;
        return true;
    }
    lastWritten_.emplace(std::string(key), now);
    return true;
}

} // namespace pellmark
