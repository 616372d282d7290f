// Runs the shared asynchronous helpers on a serial queue of an event loop
// served by several threads; built for ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/concurrency/AsyncCoalescer.hpp"
#include "foundation/concurrency/CancellationError.hpp"
#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "foundation/concurrency/PeriodicFlushLoop.hpp"
#include "platform/dispatch/EventLoop.hpp"

using namespace pellmark;
using namespace std::chrono_literals;

namespace {

// An event loop served by four threads for the length of a test, and a
// queue on it.
class ThreadedLoop {
public:
    ThreadedLoop() { loop_.start(4); }
    ~ThreadedLoop() {
        loop_.stop();
        loop_.join();
    }
    Executor& queue() { return *queue_; }

private:
    EventLoop loop_;
    const std::unique_ptr<Executor> queue_ = loop_.makeQueue();
};

} // namespace

TEST(EventLoopQueueTests, WorkRunsOneItemAtATimeInPostingOrder) {
    ThreadedLoop threaded;
    Executor& executor = threaded.queue();
    std::vector<int> order; // touched only on the strand
    std::promise<void> done;
    constexpr int count = 2000;
    for (int i = 0; i < count; ++i) {
        executor.post([&, i] {
            order.push_back(i);
            if (i == count - 1) done.set_value();
        });
    }
    done.get_future().wait();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(order[i], i);
}

TEST(EventLoopQueueTests, DelayedWorkRunsAfterWorkPostedLater) {
    ThreadedLoop threaded;
    Executor& executor = threaded.queue();
    std::vector<std::string> order;
    std::promise<void> done;
    // Long enough that the next line comes first even on a loaded machine
    // under ThreadSanitizer.
    executor.postAfter(100ms, [&] {
        order.push_back("delayed");
        done.set_value();
    });
    executor.post([&] { order.push_back("immediate"); });
    done.get_future().wait();
    EXPECT_EQ(order, (std::vector<std::string>{"immediate", "delayed"}));
}

TEST(EventLoopQueueTests, CoalescerSharesOneRunAmongCallersOnManyThreads) {
    ThreadedLoop threaded;
    Executor& executor = threaded.queue();
    AsyncCoalescer<int> coalescer(executor);
    std::atomic<int> runs{0};
    std::promise<AsyncCoalescer<int>::Completion> started;
    std::latch allJoined(8);
    std::latch allReceived(8);
    std::vector<int> received(8, 0);

    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&, i] {
            coalescer.coalesce(
                [&](std::stop_token, AsyncCoalescer<int>::Completion complete) {
                    if (runs.fetch_add(1) == 0) started.set_value(std::move(complete));
                },
                [&, i](AsyncResult<int> result) {
                    received[i] = result.value();
                    allReceived.count_down();
                });
            allJoined.count_down();
        });
    }
    auto complete = started.get_future().get();
    allJoined.wait();
    // Joining requests are queued on the strand behind the start; finishing
    // from this thread once they are all in makes every caller a joiner.
    std::promise<void> drained;
    executor.post([&] { drained.set_value(); });
    drained.get_future().wait();
    complete(AsyncResult<int>::success(42));
    allReceived.wait();
    for (auto& caller : callers) caller.join();

    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(received, std::vector<int>(8, 42));
}

TEST(EventLoopQueueTests, SleepStoppedFromAnotherThreadEndsAtOnce) {
    ThreadedLoop threaded;
    Executor& executor = threaded.queue();
    ContinuousSleeper sleeper(executor);
    std::stop_source stop;
    std::promise<std::exception_ptr> outcome;
    sleeper.sleep(1h, stop.get_token(), [&](std::exception_ptr error) { outcome.set_value(error); });
    std::thread([&] { stop.request_stop(); }).join();
    EXPECT_TRUE(isCancellation(outcome.get_future().get()));
}

TEST(EventLoopQueueTests, PeriodicLoopStopsFromAnotherThread) {
    ThreadedLoop threaded;
    Executor& executor = threaded.queue();
    std::atomic<int> flushes{0};
    std::promise<void> flushedThrice;
    std::mutex completersMutex;
    std::vector<std::thread> completers;
    auto handle = periodicFlushLoop(executor, 1ms, std::make_shared<ContinuousSleeper>(executor),
                                    [&](std::stop_token, AsyncCompletion done) {
                                        if (flushes.fetch_add(1) == 2) flushedThrice.set_value();
                                        // Complete from a foreign thread, as a daemon component might.
                                        std::lock_guard lock(completersMutex);
                                        completers.emplace_back([done] { done(nullptr); });
                                    });
    flushedThrice.get_future().wait();
    handle.request_stop();

    // A strand item posted after the stop runs after any step that was
    // already under way; from then on the loop calls nothing more.
    std::promise<void> drained;
    executor.postAfter(20ms, [&] { drained.set_value(); });
    drained.get_future().wait();
    const int afterStop = flushes.load();
    std::promise<void> later;
    executor.postAfter(20ms, [&] { later.set_value(); });
    later.get_future().wait();
    EXPECT_EQ(flushes.load(), afterStop);

    std::lock_guard lock(completersMutex);
    for (auto& completer : completers) completer.join();
}
