/*
 * Builds repeating timers on an executor. The factory wraps the executor, the interval and the
 * handler in shared tick state, and each tick runs the handler and then posts the next tick.
 * Cancelling flips a shared flag that every pending post checks, so a tick that is already queued
 * still runs but does nothing.
 */
#include "app/dashboard/RepeatingTimer.hpp"

#include <atomic>

namespace pellmark {

namespace {

struct TickState {
    Executor& executor;
    Executor::Duration interval;
    std::function<void()> handler;
    std::atomic<bool> live{true};
};

// The posted closure holds the state, so the state outlives the timer object. The second check
// stops rescheduling when the handler itself cancelled the timer.
void schedule(const std::shared_ptr<TickState>& state) {
    state->executor.postAfter(state->interval, [state] {
        if (!state->live.load()) return;
        state->handler();
        if (state->live.load()) schedule(state);
    });
}

class ExecutorTimer final : public CancellableTimer {
public:
    explicit ExecutorTimer(std::shared_ptr<TickState> state) : state_(std::move(state)) { schedule(state_); }
    ~ExecutorTimer() override { cancel(); }
    void cancel() override { state_->live.store(false); }

private:
    std::shared_ptr<TickState> state_;
};

} // namespace

std::unique_ptr<CancellableTimer> ExecutorTimerFactory::makeRepeatingTimer(std::chrono::duration<double> interval,
                                                                           std::function<void()> handler) {
    auto state = std::make_shared<TickState>(
        executor_, std::chrono::duration_cast<Executor::Duration>(interval), std::move(handler));
    return std::make_unique<ExecutorTimer>(std::move(state));
}

} // namespace pellmark
