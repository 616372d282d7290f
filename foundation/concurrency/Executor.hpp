// Where asynchronous work runs. The shared helpers (coalescer, periodic
// loop, sleeper) are written against this interface only, so the same code
// runs on an Asio strand in the daemon and the extension, on the
// application's main thread, and on a manual executor with virtual time in
// tests.
//
// An executor runs the work given to it one item at a time, in the order it
// was posted (and, for delayed work, in order of due time), never inline in
// post() itself.
#pragma once

#include <chrono>
#include <functional>

namespace pellmark {

class Executor {
public:
    using Work = std::function<void()>;
    using Duration = std::chrono::nanoseconds;

    virtual ~Executor() = default;

    virtual void post(Work work) = 0;
    // Runs the work once the delay has passed on the continuous clock.
    virtual void postAfter(Duration delay, Work work) = 0;
};

} // namespace pellmark
