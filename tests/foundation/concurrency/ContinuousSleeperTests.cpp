/*
 * Checks ContinuousSleeper on a ManualExecutor's virtual clock. A sleep completes once with no
 * error when its full duration has passed, or completes at once with a cancellation error when its
 * stop token fires first. In either case it never completes a second time.
 */
#include <gtest/gtest.h>

#include <optional>

#include "foundation/concurrency/CancellationError.hpp"
#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "platform/dispatch/ManualExecutor.hpp"

using namespace pellmark;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    int calls = 0;
    std::exception_ptr error;
    Executor::Duration at{};
};

// Records the virtual time of each completion so tests can check when it ran, and counts calls to
// catch a double completion.
Sleeper::Completion recordInto(Outcome& outcome, ManualExecutor& executor) {
    return [&](std::exception_ptr error) {
        ++outcome.calls;
        outcome.error = error;
        outcome.at = executor.now().time_since_epoch();
    };
}

} // namespace

TEST(ContinuousSleeperTests, WakesAfterTheFullDuration) {
    ManualExecutor executor;
    ContinuousSleeper sleeper(executor);
    Outcome outcome;
    sleeper.sleep(250ms, {}, recordInto(outcome, executor));
    // One millisecond short of 250 the completion must not have run.
    executor.advance(249ms);
    EXPECT_EQ(outcome.calls, 0);
    executor.advance(1ms);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.at, 250ms);
}

TEST(ContinuousSleeperTests, StopBeforeOrDuringTheSleepEndsItAtOnceWithCancellation) {
    for (bool stopFirst : {true, false}) {
        ManualExecutor executor;
        ContinuousSleeper sleeper(executor);
        std::stop_source stop;
        Outcome outcome;
        // With the stop already requested, the sleep ends at 0 s; otherwise the stop at 2 s ends
        // it eight seconds early.
        if (stopFirst) stop.request_stop();
        sleeper.sleep(10s, stop.get_token(), recordInto(outcome, executor));
        executor.advance(2s);
        stop.request_stop();
        executor.runUntilIdle();
        EXPECT_EQ(outcome.calls, 1) << stopFirst;
        EXPECT_TRUE(isCancellation(outcome.error)) << stopFirst;
        EXPECT_EQ(outcome.at, stopFirst ? 0s : 2s);

        // The timer falling due later does not complete the sleep again.
        executor.advance(20s);
        EXPECT_EQ(outcome.calls, 1);
    }
}

TEST(ContinuousSleeperTests, StopAfterWakingChangesNothing) {
    ManualExecutor executor;
    ContinuousSleeper sleeper(executor);
    std::stop_source stop;
    Outcome outcome;
    sleeper.sleep(1s, stop.get_token(), recordInto(outcome, executor));
    executor.advance(1s);
    // The sleep already completed at 1 s, so the later stop neither calls the completion again nor
    // turns its result into an error.
    stop.request_stop();
    executor.runUntilIdle();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error);
}
