/*
 * Implements real timers as self-rescheduling work posted on an executor. make builds a timer,
 * posts its first firing and returns it as the handle. Each posted task holds a shared reference,
 * so the timer lives as long as a firing is pending. Cancellation is only a flag, checked when a
 * firing runs.
 */
#include "app/lifecycle/TimerFactory.hpp"

#include <atomic>

namespace pellmark {
namespace {

class ExecutorTimer final : public CancellableTimer, public std::enable_shared_from_this<ExecutorTimer> {
public:
    ExecutorTimer(Executor& executor, TimerFactory::Interval interval, TimerFactory::Handler handler, bool repeats)
        : executor_(executor), interval_(std::chrono::duration_cast<Executor::Duration>(interval)),
          handler_(std::move(handler)), repeats_(repeats) {}

    // The scheduled work keeps the timer alive, not the handle.
    void schedule() {
        executor_.postAfter(interval_, [self = shared_from_this()] { self->fire(); });
    }
    void cancel() override { cancelled_ = true; }

private:
    void fire() {
        // A cancelled firing neither reschedules nor calls the handler, so the task's reference is
        // the last one and the timer is freed.
        if (cancelled_) return;
        // Rescheduling before the handler runs means a repeating timer's next firing is counted
        // from the start of this one. A handler that cancels still stops that queued firing.
        if (repeats_) schedule();
        handler_();
    }

    Executor& executor_;
    const Executor::Duration interval_;
    const TimerFactory::Handler handler_;
    const bool repeats_;
    std::atomic<bool> cancelled_{false};
};

std::shared_ptr<CancellableTimer> make(Executor& executor, TimerFactory::Interval interval,
                                       TimerFactory::Handler handler, bool repeats) {
    // The timer must be owned by a shared_ptr before schedule runs, because shared_from_this needs
    // an existing owner.
    auto timer = std::make_shared<ExecutorTimer>(executor, interval, std::move(handler), repeats);
    timer->schedule();
    return timer;
}

} // namespace

std::shared_ptr<CancellableTimer> RealTimerFactory::makeTimer(Interval interval, Handler handler) {
    return make(executor_, interval, std::move(handler), false);
}

std::shared_ptr<CancellableTimer> RealTimerFactory::makeRepeatingTimer(Interval interval, Handler handler) {
    return make(executor_, interval, std::move(handler), true);
}

} // namespace pellmark
