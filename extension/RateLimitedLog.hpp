// Error lines on the answer path, at most one per key per minute: a process
// hammering a protected file must not flood the journal.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/concurrency/ContinuousClock.hpp"

namespace pellmark {

namespace log {
class Logger;
}

class RateLimitedLog {
public:
    using Clock = std::function<ContinuousClock::time_point()>;

    static constexpr std::chrono::seconds interval{60};

    // `clock` empty: the continuous clock.
    explicit RateLimitedLog(const log::Logger& logger, Clock clock = {});

    // Writes the text at error level unless a line with the same key was
    // written less than a minute ago. Returns whether it wrote.
    bool write(std::string_view text, std::string_view key);

private:
    const log::Logger& logger_;
    const Clock clock_;
    std::mutex lock_;
    std::unordered_map<std::string, ContinuousClock::time_point> lastWritten_; // guarded by lock_
};

} // namespace pellmark
