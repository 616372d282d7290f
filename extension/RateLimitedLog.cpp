/*
 * Throttles error lines by key: under the lock, a map of each key's last written time decides
 * whether to write, and the write itself happens after the lock is released.
 */
#include "extension/RateLimitedLog.hpp"

#include "platform/log/Logger.hpp"

namespace pellmark {

RateLimitedLog::RateLimitedLog(const log::Logger& logger, Clock clock)
    : logger_(logger), clock_(clock ? std::move(clock) : Clock([] { return ContinuousClock::now(); })) {}

bool RateLimitedLog::write(std::string_view text, std::string_view key) {
    {
        std::lock_guard lock(lock_);
        const auto now = clock_();
        auto [entry, inserted] = lastWritten_.try_emplace(std::string(key), now);
        // The first line for a key always writes; lines at 0s, 30s and 61s write at 0s and 61s,
        // since a suppressed line does not move the time.
        if (!inserted) {
            if (now - entry->second < interval) return false;
            entry->second = now;
        }
    }
    logger_.error("{}", text);
    return true;
}

} // namespace pellmark
