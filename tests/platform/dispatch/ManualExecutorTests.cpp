/*
 * Tests the manual executor, which runs posted work only when driven and keeps a virtual clock for
 * delayed work. Delayed work runs in due order when advance() moves that clock forward, and work
 * it posts runs before the clock moves on. runUntilIdle stops with an error once its run limit is
 * hit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/ManualExecutor.hpp"

using namespace pellmark;
using namespace std::chrono_literals;

TEST(ManualExecutorTests, RunsNothingUntilDriven) {
    ManualExecutor executor;
    int runs = 0;
    executor.post([&] { ++runs; });
    executor.postAfter(1s, [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    // Only the immediate task runs; the one-second task is not due at virtual time zero and stays
    // queued.
    EXPECT_EQ(executor.runUntilIdle(), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(executor.delayedCount(), 1u);
}

TEST(ManualExecutorTests, DelayedWorkRunsInDueOrderAtItsVirtualTime) {
    ManualExecutor executor;
    std::vector<std::string> log;
    auto record = [&](std::string name) {
        // Each entry reads the virtual clock in milliseconds at the moment it runs, e.g. "a@100".
        return [&, name] { log.push_back(name + "@" + std::to_string(executor.now().time_since_epoch() / 1ms)); };
    };
    executor.postAfter(300ms, record("c"));
    executor.postAfter(100ms, record("a"));
    executor.postAfter(100ms, record("b"));
    executor.postAfter(0ms, [&] {
        // Work posted by work runs before the clock moves on.
        executor.post(record("posted"));
        executor.postAfter(150ms, record("nested"));
    });

    // At 0 the zero-delay task runs and its posted work follows at once; "a" and "b", both due at
    // 100, keep their posting order; "nested" is due at 0+150; "c" at 300 is still pending.
    executor.advance(200ms);
    EXPECT_EQ(log, (std::vector<std::string>{"posted@0", "a@100", "b@100", "nested@150"}));
    EXPECT_EQ(executor.now().time_since_epoch(), 200ms);

    executor.advance(100ms);
    EXPECT_EQ(log.back(), "c@300");
    EXPECT_EQ(executor.delayedCount(), 0u);
}

TEST(ManualExecutorTests, WorkThatKeepsPostingItselfHitsTheLimit) {
    ManualExecutor executor;
    // The task reposts itself forever, so runUntilIdle(1000) throws runtime_error instead of
    // looping without end.
    std::function<void()> again = [&] { executor.post(again); };
    executor.post(again);
    EXPECT_THROW(executor.runUntilIdle(1000), std::runtime_error);
}
