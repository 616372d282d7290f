// Where everything that polls or waits gets its timers, so tests run them
// on virtual time. A handler runs on the factory's executor, each firing in
// a turn of its own; a firing already under way may still call it once
// after cancel(). A repeating timer whose handle is dropped without
// cancel() goes on firing, so every user cancels before letting go.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "foundation/concurrency/Executor.hpp"

namespace pellmark {

class CancellableTimer {
public:
    virtual ~CancellableTimer() = default;
    // Any number of times; after a one-shot timer fired it does nothing.
    virtual void cancel() = 0;
};

class TimerFactory {
public:
    using Handler = std::function<void()>;
    using Interval = std::chrono::duration<double>;

    virtual ~TimerFactory() = default;
    virtual std::shared_ptr<CancellableTimer> makeTimer(Interval interval, Handler handler) = 0;
    // First firing one interval after the call.
    virtual std::shared_ptr<CancellableTimer> makeRepeatingTimer(Interval interval, Handler handler) = 0;
};

// The production factory over the application's main executor.
class RealTimerFactory final : public TimerFactory {
public:
    explicit RealTimerFactory(Executor& executor) : executor_(executor) {}
    std::shared_ptr<CancellableTimer> makeTimer(Interval interval, Handler handler) override;
    std::shared_ptr<CancellableTimer> makeRepeatingTimer(Interval interval, Handler handler) override;

private:
    Executor& executor_;
};

} // namespace pellmark
