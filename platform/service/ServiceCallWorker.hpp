// The thread a service backend does its blocking work on (bus calls that
// may wait for a polkit prompt, a program's start and stop), one call at a
// time in order, with each outcome posted to the caller's executor. The
// destructor stops the thread: work not yet run is dropped and its
// completion never called.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "foundation/concurrency/AsyncResult.hpp"
#include "foundation/concurrency/Executor.hpp"
#include "platform/dispatch/EventLoop.hpp"

namespace pellmark {

class ServiceCallWorker {
public:
    explicit ServiceCallWorker(Executor& callbacks);
    ~ServiceCallWorker();
    ServiceCallWorker(const ServiceCallWorker&) = delete;
    ServiceCallWorker& operator=(const ServiceCallWorker&) = delete;

    // Runs `work` on the worker; `done` gets its value or what it threw.
    template <class T>
    void call(std::function<T()> work, std::function<void(AsyncResult<T>)> done) {
        queue_->post([this, work = std::move(work), done = std::move(done)]() mutable {
            auto result = outcome(work);
            callbacks_.post([done = std::move(done), result = std::move(result)] { done(result); });
        });
    }
    // The same for work without a value: `done` gets nothing or the error.
    void call(std::function<void()> work, std::function<void(std::exception_ptr)> done);

    // The worker's loop, for watches that run beside the calls (the
    // launcher's supervision of its programs).
    EventLoop& loop() { return loop_; }
    Executor& queue() { return *queue_; }
    void stop();

private:
    template <class T>
    static AsyncResult<T> outcome(std::function<T()>& work) {
        try {
            return AsyncResult<T>::success(work());
        } catch (...) {
            return AsyncResult<T>::failure(std::current_exception());
        }
    }

    Executor& callbacks_;
    EventLoop loop_;
    std::unique_ptr<Executor> queue_;
};

} // namespace pellmark
