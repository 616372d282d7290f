// What tests of threaded code share: a generous wait for conditions that
// other threads make true, an io_context on threads of its own, and a
// continuous clock that moves only when the test says so.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/concurrency/ContinuousClock.hpp"

namespace pellmark::testing {

// Generous: sanitizer builds on a loaded machine are slow, and nothing
// waits this long unless it failed.
inline constexpr auto asyncWaitLimit = std::chrono::seconds(60);

// For outcomes only visible in a log capture or another thread's state:
// looks again every millisecond until the condition holds or the limit
// passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = asyncWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class IoThreads {
public:
    explicit IoThreads(int count = 2) : work_(asio::make_work_guard(io_)) {
        for (int i = 0; i < count; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~IoThreads() { stop(); }
    IoThreads(const IoThreads&) = delete;
    IoThreads& operator=(const IoThreads&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }
    // For executors built on the context, such as a strand.
    asio::io_context& context() { return io_; }
    // Waits until a handler posted now has run; on one thread, that is
    // after everything queued before it.
    bool drain() {
        auto reached = std::make_shared<std::promise<void>>();
        auto future = reached->get_future();
        asio::post(io_, [reached] { reached->set_value(); });
        return future.wait_for(asyncWaitLimit) == std::future_status::ready;
    }
    // Joins the threads; handlers not run by then never run. Fixtures call
    // it before their members that handlers touch are destroyed.
    void stop() {
        work_.reset();
        io_.stop();
        for (auto& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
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
