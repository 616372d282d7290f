/*
 * Wraps an Asio io_context. run, runOne and poll serve it on the calling thread, start adds
 * threads that each call run, and makeQueue builds strands on the same context. A throwing handler
 * is logged and serving resumes.
 */
#include "platform/dispatch/EventLoop.hpp"

#include "platform/dispatch/AsioEventLoop.hpp"
#include "platform/dispatch/AsioStrandExecutor.hpp"
#include "platform/log/TaskBoundary.hpp"

namespace pellmark {
namespace {

void logEscapedHandler() { log::logEscapedException("concurrency", "A handler of the event loop"); }

} // namespace

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() {
    // stop must come first: the work guard keeps run() going, so joining alone would wait forever.
    stop();
    join();
}

void EventLoop::run() {
    // After a handler threw, run() may simply be called again: the handlers
    // still queued are kept.
    for (;;) {
        try {
            impl_->context.run();
            return;
        } catch (...) {
            logEscapedHandler();
        }
    }
}

bool EventLoop::runOne(std::chrono::milliseconds limit) {
    try {
        return impl_->context.run_one_for(limit) > 0;
    } catch (...) {
        logEscapedHandler();
        // A handler did run before it threw, so the call still reports one run.
        return true;
    }
}

std::size_t EventLoop::poll() {
    std::size_t count = 0;
    for (;;) {
        try {
            return count + impl_->context.poll();
        } catch (...) {
            logEscapedHandler();
            // The handler that threw counts as run; polling resumes for the rest that are ready.
            ++count;
        }
    }
}

void EventLoop::start(int count) {
    for (int i = 0; i < count; ++i) impl_->threads.emplace_back([this] { run(); });
}

void EventLoop::stop() { impl_->context.stop(); }

void EventLoop::join() {
    for (auto& thread : impl_->threads) {
        if (thread.joinable()) thread.join();
    }
    impl_->threads.clear();
}

std::unique_ptr<Executor> EventLoop::makeQueue() { return std::make_unique<AsioStrandExecutor>(impl_->context); }

} // namespace pellmark
