// Repeating timers the view models are handed, so tests run them on the
// manual executor in virtual time. A timer ticks on its executor until it
// is cancelled or destroyed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "foundation/concurrency/Executor.hpp"

namespace pellmark {

class CancellableTimer {
public:
    virtual ~CancellableTimer() = default;
    virtual void cancel() = 0;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<CancellableTimer> makeRepeatingTimer(std::chrono::duration<double> interval,
                                                                 std::function<void()> handler) = 0;
};

// Ticks by posting itself again after each interval.
class ExecutorTimerFactory final : public TimerFactory {
public:
    explicit ExecutorTimerFactory(Executor& executor) : executor_(executor) {}
    std::unique_ptr<CancellableTimer> makeRepeatingTimer(std::chrono::duration<double> interval,
                                                         std::function<void()> handler) override;

private:
    Executor& executor_;
};

} // namespace pellmark
