/*
 * Runs each call's work on a one-thread event loop and posts the outcome to the caller's executor,
 * so completions run on that executor. queue_ is created before start(1) launches the single
 * thread, and that thread runs the calls in the order they were posted.
 */
#include "platform/service/ServiceCallWorker.hpp"

namespace pellmark {

ServiceCallWorker::ServiceCallWorker(Executor& callbacks) : callbacks_(callbacks), queue_(loop_.makeQueue()) {
    loop_.start(1);
}

ServiceCallWorker::~ServiceCallWorker() { stop(); }

void ServiceCallWorker::stop() {
    loop_.stop();
    loop_.join();
}

void ServiceCallWorker::call(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
    queue_->post([this, work = std::move(work), done = std::move(done)]() mutable {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            // The exception is captured and handed to done, so failing work never escapes onto the
            // loop's thread.
            error = std::current_exception();
        }
        callbacks_.post([done = std::move(done), error] { done(error); });
    });
}

} // namespace pellmark
