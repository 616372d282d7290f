// A sleep that can be injected, so loops, batchers and retry schedules run
// on virtual time in tests.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <stop_token>

namespace pellmark {

class Sleeper {
public:
    using Duration = std::chrono::nanoseconds;
    // Called once: with no error after the full duration, or with a
    // CancellationError when the token was stopped before or during the
    // sleep (or with whatever error the implementation ends with).
    using Completion = std::function<void(std::exception_ptr)>;

    virtual ~Sleeper() = default;

    virtual void sleep(Duration duration, std::stop_token stop, Completion done) = 0;
};

} // namespace pellmark
