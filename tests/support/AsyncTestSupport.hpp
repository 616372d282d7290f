// What tests of threaded code share: a generous wait for conditions that
// other threads make true, an event loop on threads of its own, and a
// continuous clock that moves only when the test says so.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/concurrency/ContinuousClock.hpp"
#include "foundation/concurrency/Executor.hpp"
#include "platform/dispatch/EventLoop.hpp"

namespace pellmark::testing {

// Generous: sanitizer builds on a loaded machine are slow, and nothing
// waits this long unless it failed.
inline constexpr auto asyncWaitLimit = std::chrono::seconds(60);

// For outcomes only visible in a log capture or another thread's state:
// looks again every `interval` (a millisecond unless a look costs more,
// such as a query of a database file) until the condition holds or the
// limit passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = asyncWaitLimit,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

class IoThreads {
public:
    explicit IoThreads(int count = 2) { loop_.start(count); }
    ~IoThreads() { stop(); }
    IoThreads(const IoThreads&) = delete;
    IoThreads& operator=(const IoThreads&) = delete;

    EventLoop& loop() { return loop_; }
    // A serial queue on the loop.
    Executor& queue() { return *queue_; }
    // Waits until a handler posted now has run; on one thread, that is
    // after everything queued before it. A fresh queue is idle, so its task
    // goes to the back of the loop.
    bool drain() {
        auto reached = std::make_shared<std::promise<void>>();
        auto future = reached->get_future();
        loop_.makeQueue()->post([reached] { reached->set_value(); });
        return future.wait_for(asyncWaitLimit) == std::future_status::ready;
    }
    // Joins the threads; handlers not run by then never run. Fixtures call
    // it before their members that handlers touch are destroyed.
    void stop() {
        loop_.stop();
        loop_.join();
    }

private:
    EventLoop loop_;
    const std::unique_ptr<Executor> queue_ = loop_.makeQueue();
};

// Continuous-clock time that moves only when the test says so.
class ManualClock {
public:
    ContinuousClock::time_point now() const { return ContinuousClock::time_point(ContinuousClock::duration(ns_.load())); }
    void advance(std::chrono::nanoseconds by) { ns_ += by.count(); }
    std::function<ContinuousClock::time_point()> function() {
        return [this] { return now(); };
    }

private:
    std::atomic<std::int64_t> ns_{1'000'000'000'000};
};

} // namespace pellmark::testing
