/*
 * Checks periodicFlushLoop on virtual time: it sleeps one interval, flushes, and repeats, starting
 * each sleep only after the previous flush completes. LoopHarness supplies scripted sleep and
 * flush functions and records the virtual time of each call, so tests compare exact schedules.
 * Failed sleeps back off with doubling waits capped at a minute, and ordinary flush errors are
 * ignored. Cancellation from either step ends the loop, and request_stop on the returned handle
 * ends it with no further flush and no timers left pending.
 */
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

#include "foundation/concurrency/CancellationError.hpp"
#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "foundation/concurrency/PeriodicFlushLoop.hpp"

using namespace pellmark;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

std::exception_ptr ordinaryError() { return std::make_exception_ptr(std::runtime_error("boom")); }
std::exception_ptr cancellation() { return std::make_exception_ptr(CancellationError()); }

// A loop on virtual time whose sleeps and flushes follow a script and are
// recorded with the virtual time at which they were called.
struct LoopHarness {
    ManualExecutor executor;
    ContinuousSleeper sleeper{executor};
    // Outcome of each sleep in turn; once the script runs out, sleeps succeed.
    std::deque<std::exception_ptr> sleepScript;
    // Outcome of each flush in turn; an empty script means success.
    std::deque<std::exception_ptr> flushScript;
    // Virtual time each flush takes before it completes.
    Executor::Duration flushDuration{0};
    std::vector<milliseconds> sleepCalls;
    std::vector<milliseconds> flushCalls;

    milliseconds now() const { return std::chrono::duration_cast<milliseconds>(executor.now().time_since_epoch()); }

    static std::exception_ptr next(std::deque<std::exception_ptr>& script) {
        if (script.empty()) return nullptr;
        auto outcome = script.front();
        script.pop_front();
        return outcome;
    }

    // A scripted error is posted rather than passed to done inline, so the loop receives it
    // asynchronously. With no error left, the real sleeper waits the full duration.
    SleepFunction sleepFunction() {
        return [this](Executor::Duration duration, std::stop_token stop, AsyncCompletion done) {
            sleepCalls.push_back(now());
            if (auto error = next(sleepScript)) {
                executor.post([done, error] { done(error); });
                return;
            }
            sleeper.sleep(duration, stop, done);
        };
    }

    FlushFunction flushFunction() {
        return [this](std::stop_token, AsyncCompletion done) {
            flushCalls.push_back(now());
            // The flush completes flushDuration later with the next scripted outcome, so the next
            // sleep starts at flush time plus flushDuration.
            executor.postAfter(flushDuration, [this, done] { done(next(flushScript)); });
        };
    }

    // The returned stop_source is the handle that ends the loop from outside.
    std::stop_source start(Executor::Duration interval) {
        return periodicFlushLoop(executor, interval, sleepFunction(), flushFunction());
    }
};

using Times = std::vector<milliseconds>;

} // namespace

TEST(PeriodicFlushLoopTests, FlushesOneIntervalAfterTheEndOfThePreviousFlush) {
    LoopHarness loop;
    loop.flushDuration = 30ms;
    auto handle = loop.start(100ms);
    loop.executor.advance(99ms);
    EXPECT_TRUE(loop.flushCalls.empty());
    loop.executor.advance(400ms);
    // Each cycle is a 100 ms sleep plus a 30 ms flush, giving flushes at 100, 230, 360 and 490,
    // and sleeps starting at 0, 130, 260 and 390.
    EXPECT_EQ(loop.flushCalls, (Times{100ms, 230ms, 360ms, 490ms}));
    EXPECT_EQ(loop.sleepCalls, (Times{0ms, 130ms, 260ms, 390ms}));
    handle.request_stop();
}

TEST(PeriodicFlushLoopTests, FailingSleepBacksOffInsteadOfSpinning) {
    LoopHarness loop;
    for (int i = 0; i < 8; ++i) loop.sleepScript.push_back(ordinaryError());
    auto handle = loop.start(10s);
    // A loop that retried at once would exhaust the executor's work limit here.
    loop.executor.advance(250s);
    // Retries wait one interval, then twice as long each time, up to a minute.
    EXPECT_EQ(loop.sleepCalls, (Times{0s, 10s, 30s, 70s, 130s, 190s, 250s}));
    // The wait after the failure at 70 s would double to 80 s but is held to 60 s, hence 130, 190
    // and 250. No sleep succeeded, so nothing was flushed.
    EXPECT_TRUE(loop.flushCalls.empty());
    handle.request_stop();
}

TEST(PeriodicFlushLoopTests, RecoversAfterFailedSleepsAndStartsBackingOffAfresh) {
    LoopHarness loop;
    // nullptr marks a sleep that runs normally; the fourth sleep fails again after that success.
    loop.sleepScript = {ordinaryError(), ordinaryError(), nullptr, ordinaryError()};
    auto handle = loop.start(100ms);
    loop.executor.advance(1s);
    // Fails at 0 and 100 (after 100), sleeps from 300 to 400 and flushes,
    // fails at 400 and retries after one interval again.
    EXPECT_EQ(loop.sleepCalls, (Times{0ms, 100ms, 300ms, 400ms, 500ms, 600ms, 700ms, 800ms, 900ms, 1000ms}));
    EXPECT_EQ(loop.flushCalls, (Times{400ms, 600ms, 700ms, 800ms, 900ms, 1000ms}));
    // After the success, the backoff restarted at one interval (100 ms) rather than continuing
    // from 200 ms.
    handle.request_stop();
}

TEST(PeriodicFlushLoopTests, SleepThatThrowsInsteadOfCompletingIsRetriedLater) {
    LoopHarness loop;
    int calls = 0;
    // A sleep that throws instead of calling its completion counts as a failed sleep and backs off
    // the same way, 1 s then 2 s.
    auto handle = periodicFlushLoop(
        loop.executor, 1s, [&](Executor::Duration, std::stop_token, AsyncCompletion) {
            ++calls;
            throw std::runtime_error("no timer");
        },
        loop.flushFunction());
    loop.executor.advance(4s);
    EXPECT_EQ(calls, 3); // at 0, 1 s and 3 s
    EXPECT_TRUE(loop.flushCalls.empty());
    handle.request_stop();
}

TEST(PeriodicFlushLoopTests, OrdinaryFlushErrorsAreDroppedCancellationEndsTheLoop) {
    LoopHarness loop;
    loop.flushScript = {ordinaryError(), ordinaryError(), cancellation()};
    auto handle = loop.start(1s);
    loop.executor.advance(10s);
    // Flush errors at 1 s and 2 s are ignored and the loop sleeps again. The cancellation from the
    // flush at 3 s ends the loop, so no sleep follows and no timer stays queued.
    EXPECT_EQ(loop.flushCalls, (Times{1s, 2s, 3s}));
    EXPECT_EQ(loop.sleepCalls, (Times{0s, 1s, 2s}));
    EXPECT_EQ(loop.executor.delayedCount(), 0u);
}

TEST(PeriodicFlushLoopTests, CancellationFromTheSleepEndsTheLoop) {
    LoopHarness loop;
    loop.sleepScript = {nullptr, cancellation()};
    auto handle = loop.start(1s);
    loop.executor.advance(10s);
    // The second sleep's cancellation at 1 s ends the loop after a single flush.
    EXPECT_EQ(loop.sleepCalls, (Times{0s, 1s}));
    EXPECT_EQ(loop.flushCalls, (Times{1s}));
}

TEST(PeriodicFlushLoopTests, StoppingEndsTheLoopWithoutAFinalFlush) {
    enum class StopWhile { sleeping, flushing, backingOff };
    for (StopWhile when : {StopWhile::sleeping, StopWhile::flushing, StopWhile::backingOff}) {
        LoopHarness loop;
        loop.flushDuration = 500ms;
        if (when == StopWhile::backingOff) loop.sleepScript = {ordinaryError()};
        auto handle = loop.start(1s);
        // 400 ms falls inside the first sleep or, for backingOff, inside the one-second wait after
        // the failed sleep at 0. 1200 ms falls inside the flush that began at 1 s and lasts 500
        // ms.
        loop.executor.advance(when == StopWhile::flushing ? 1200ms : 400ms);
        const auto sleepsBefore = loop.sleepCalls.size();
        const auto flushesBefore = loop.flushCalls.size();

        handle.request_stop();
        // A full minute later, no sleep or flush has been added and the executor holds no delayed
        // work.
        loop.executor.advance(1min);
        EXPECT_EQ(loop.sleepCalls.size(), sleepsBefore) << static_cast<int>(when);
        EXPECT_EQ(loop.flushCalls.size(), flushesBefore) << static_cast<int>(when);
        EXPECT_EQ(loop.executor.delayedCount(), 0u);
    }
}

TEST(PeriodicFlushLoopTests, SleeperOverloadSleepsWithTheSleeper) {
    ManualExecutor executor;
    std::vector<milliseconds> flushes;
    // This overload takes a shared ContinuousSleeper instead of a SleepFunction. The flush
    // completes inline, so flushes land on exact multiples of 250 ms.
    auto handle = periodicFlushLoop(executor, 250ms, std::make_shared<ContinuousSleeper>(executor),
                                    [&](std::stop_token, AsyncCompletion done) {
                                        flushes.push_back(std::chrono::duration_cast<milliseconds>(
                                            executor.now().time_since_epoch()));
                                        done(nullptr);
                                    });
    executor.advance(1s);
    EXPECT_EQ(flushes, (Times{250ms, 500ms, 750ms, 1000ms}));
    handle.request_stop();
    // After the stop, another second passes without a fifth flush.
    executor.advance(1s);
    EXPECT_EQ(flushes.size(), 4u);
}
