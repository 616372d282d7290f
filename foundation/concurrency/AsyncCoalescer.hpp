// Shares one run of an asynchronous operation among every caller that asks
// while it is in flight (coalesce), or replaces the run in flight with a new
// one (replaceAndRun).
//
// State is confined to the executor (the main thread in the application):
// both calls hop onto it before touching the task in flight, and the
// operations run there, so no lock is needed and the calls are safe from
// any thread. Results are delivered on the executor.
//
// The caller that started a task empties the in-flight slot when that task
// finishes, whatever task the slot holds by then: after replaceAndRun put B
// in place of A, the end of A frees the slot although B still runs, and the
// next coalesce starts a fresh task instead of joining B.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <utility>
#include <vector>

#include "foundation/concurrency/AsyncResult.hpp"
#include "foundation/concurrency/Executor.hpp"

namespace pellmark {

template <class T>
class AsyncCoalescer {
public:
    using Completion = std::function<void(AsyncResult<T>)>;
    // Runs on the executor; calls its completion once, from any thread. The
    // stop token is stopped when replaceAndRun supersedes the run; how the
    // operation then ends is its own choice.
    using Operation = std::function<void(std::stop_token, Completion)>;

    // The executor must outlive every operation started here.
    explicit AsyncCoalescer(Executor& executor) : state_(std::make_shared<State>(executor)) {}

    // Joins the task in flight (the operation given is then not run), or
    // starts one running the operation.
    void coalesce(Operation operation, Completion done) {
        state_->executor.post([state = state_, operation = std::move(operation), done = std::move(done)]() mutable {
            if (state->inFlight) {
                state->inFlight->waiters.push_back(std::move(done));
                return;
            }
            start(state, std::move(operation), std::move(done));
        });
    }

    // Asks the task in flight, if any, to stop (its waiters still receive
    // whatever it ends with) and starts a new one running the operation.
    void replaceAndRun(Operation operation, Completion done) {
        state_->executor.post([state = state_, operation = std::move(operation), done = std::move(done)]() mutable {
            if (state->inFlight) state->inFlight->stop.request_stop();
            start(state, std::move(operation), std::move(done));
        });
    }

private:
    struct Task {
        std::stop_source stop;
        std::vector<Completion> waiters;
    };

    struct State {
        explicit State(Executor& executor) : executor(executor) {}
        Executor& executor;
        std::shared_ptr<Task> inFlight; // touched only on the executor
    };

    static void start(const std::shared_ptr<State>& state, Operation operation, Completion done) {
        auto task = std::make_shared<Task>();
        task->waiters.push_back(std::move(done));
        state->inFlight = task;
        state->executor.post([state, task, operation = std::move(operation)] {
            Completion finished = [state, task](AsyncResult<T> result) {
                state->executor.post([state, task, result = std::move(result)] { finish(*state, *task, result); });
            };
            try {
                operation(task->stop.get_token(), finished);
            } catch (...) {
                finished(AsyncResult<T>::failure(std::current_exception()));
            }
        });
    }

    static void finish(State& state, Task& task, const AsyncResult<T>& result) {
        state.inFlight.reset();
        for (auto& waiter : std::exchange(task.waiters, {})) waiter(result);
    }

    std::shared_ptr<State> state_;
};

} // namespace pellmark
