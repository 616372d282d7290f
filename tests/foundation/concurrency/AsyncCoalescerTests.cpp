/*
 * Drives AsyncCoalescer on a ManualExecutor, so every hand-off happens only when the test calls
 * runUntilIdle. ManualOperation only records each start, letting the test decide when and how each
 * run completes, and each caller's completion writes into a Received slot. The cases check that
 * callers arriving during a run join it and that a finished run is not joined. They also check
 * that replaceAndRun stops the old run and takes the slot, and that a throwing operation fails its
 * callers and leaves the coalescer idle.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/concurrency/AsyncCoalescer.hpp"
#include "foundation/concurrency/CancellationError.hpp"
#include "platform/dispatch/ManualExecutor.hpp"

using namespace pellmark;

namespace {

using Coalescer = AsyncCoalescer<std::string>;

// An operation the test finishes by hand; it counts its runs and keeps the
// stop token and completion of each.
struct ManualOperation {
    // Each run keeps its own stop token, so a test can see whether the coalescer requested a stop
    // for that run.
    struct Run {
        std::stop_token stop;
        Coalescer::Completion complete;
    };
    std::vector<Run> runs;

    // The returned operation records the call and never completes on its own; succeed or fail must
    // later be called with the run's index.
    Coalescer::Operation operation() {
        return [this](std::stop_token stop, Coalescer::Completion complete) {
            runs.push_back({std::move(stop), std::move(complete)});
        };
    }
    void succeed(std::size_t run, std::string value) {
        runs.at(run).complete(AsyncResult<std::string>::success(std::move(value)));
    }
    void fail(std::size_t run, std::exception_ptr error) {
        runs.at(run).complete(AsyncResult<std::string>::failure(std::move(error)));
    }
};

// What one caller received: a value, or the text of the error.
struct Received {
    std::optional<std::string> value;
    std::optional<std::string> error;
};

// result.value() rethrows a stored failure, so the catch turns it into error text. The slot stays
// empty until the completion runs, which is how tests see whether delivery has happened.
Coalescer::Completion into(std::optional<Received>& slot) {
    return [&slot](AsyncResult<std::string> result) {
        Received received;
        try {
            received.value = result.value();
        } catch (const std::exception& error) {
            received.error = error.what();
        }
        slot = received;
    };
}

// An undelivered slot reads as neither value nor error.
std::optional<std::string> valueOf(const std::optional<Received>& slot) { return slot ? slot->value : std::nullopt; }
std::optional<std::string> errorOf(const std::optional<Received>& slot) { return slot ? slot->error : std::nullopt; }

} // namespace

TEST(AsyncCoalescerTests, ConcurrentCallersShareOneRunAndItsOutcome) {
    for (bool failing : {false, true}) {
        ManualExecutor executor;
        Coalescer coalescer(executor);
        ManualOperation first, second, third;
        std::optional<Received> a, b, c;
        // All three calls come before the executor runs, so only the first operation starts. The
        // other two callers wait on its run, and their own operations are never called.
        coalescer.coalesce(first.operation(), into(a));
        coalescer.coalesce(second.operation(), into(b));
        coalescer.coalesce(third.operation(), into(c));
        executor.runUntilIdle();
        ASSERT_EQ(first.runs.size(), 1u);
        EXPECT_TRUE(second.runs.empty() && third.runs.empty());

        if (failing) {
            first.fail(0, std::make_exception_ptr(std::runtime_error("offline")));
        } else {
            first.succeed(0, "rules");
        }
        EXPECT_FALSE(a); // delivered on the executor, not inline
        // After this run, all three slots hold the one shared outcome, value or error.
        executor.runUntilIdle();
        for (const auto* slot : {&a, &b, &c}) {
            if (failing) {
                EXPECT_EQ(errorOf(*slot), "offline");
            } else {
                EXPECT_EQ(valueOf(*slot), "rules");
            }
        }
    }
}

TEST(AsyncCoalescerTests, AFinishedRunIsNotJoined) {
    ManualExecutor executor;
    Coalescer coalescer(executor);
    ManualOperation operation;
    std::optional<Received> a, b;
    coalescer.coalesce(operation.operation(), into(a));
    executor.runUntilIdle();
    operation.succeed(0, "one");
    executor.runUntilIdle();
    // This call comes after the first run has delivered, so it starts run 1 of the same operation
    // instead of receiving "one".
    coalescer.coalesce(operation.operation(), into(b));
    executor.runUntilIdle();
    ASSERT_EQ(operation.runs.size(), 2u);
    operation.succeed(1, "two");
    executor.runUntilIdle();
    EXPECT_EQ(valueOf(a), "one");
    EXPECT_EQ(valueOf(b), "two");
}

TEST(AsyncCoalescerTests, ReplaceAndRunStopsTheOldRunWhoseCallersGetItsOwnOutcome) {
    ManualExecutor executor;
    Coalescer coalescer(executor);
    ManualOperation old, replacement;
    std::optional<Received> starter, joiner, replacer;
    coalescer.coalesce(old.operation(), into(starter));
    coalescer.coalesce(old.operation(), into(joiner));
    // replaceAndRun requests a stop on the old run's token and starts the replacement at once,
    // even though the old run still has callers waiting.
    coalescer.replaceAndRun(replacement.operation(), into(replacer));
    executor.runUntilIdle();
    ASSERT_EQ(old.runs.size(), 1u);
    ASSERT_EQ(replacement.runs.size(), 1u);
    EXPECT_TRUE(old.runs[0].stop.stop_requested());
    EXPECT_FALSE(replacement.runs[0].stop.stop_requested());

    // The old run reports cancellation itself; its two callers get that error while the replacer
    // gets the new value.
    old.fail(0, std::make_exception_ptr(CancellationError()));
    replacement.succeed(0, "fresh");
    executor.runUntilIdle();
    EXPECT_EQ(errorOf(starter), "The operation was cancelled.");
    EXPECT_EQ(errorOf(joiner), "The operation was cancelled.");
    EXPECT_EQ(valueOf(replacer), "fresh");
}

TEST(AsyncCoalescerTests, TheEndOfAReplacedRunFreesTheSlotWhileItsReplacementRuns) {
    ManualExecutor executor;
    Coalescer coalescer(executor);
    ManualOperation a, b, c;
    std::optional<Received> onA, onB, onC, onLate;
    coalescer.coalesce(a.operation(), into(onA));
    // B replaces A, so A's token is stopped, but A stays in progress until the test completes it.
    coalescer.replaceAndRun(b.operation(), into(onB));
    executor.runUntilIdle();
    // Completing A delivers "a" to onA and, as the next steps show, leaves the slot empty while B
    // is still running.
    a.succeed(0, "a");
    executor.runUntilIdle();

    // B still runs, but the slot is empty: this starts C instead of joining B.
    coalescer.coalesce(c.operation(), into(onC));
    executor.runUntilIdle();
    ASSERT_EQ(c.runs.size(), 1u);
    // A later caller joins C, the run now in the slot.
    coalescer.coalesce(a.operation(), into(onLate));
    executor.runUntilIdle();
    // a.runs staying at 1 shows that the late caller's operation was never started.
    EXPECT_EQ(a.runs.size(), 1u);

    b.succeed(0, "b");
    c.succeed(0, "c");
    executor.runUntilIdle();
    EXPECT_EQ(valueOf(onA), "a");
    EXPECT_EQ(valueOf(onB), "b");
    EXPECT_EQ(valueOf(onC), "c");
    // The late caller gets C's outcome, not B's.
    EXPECT_EQ(valueOf(onLate), "c");
}

TEST(AsyncCoalescerTests, AnOperationThatThrowsFailsItsCallers) {
    ManualExecutor executor;
    Coalescer coalescer(executor);
    std::optional<Received> a;
    // The exception thrown synchronously from the operation reaches the caller as a failure
    // carrying its message.
    coalescer.coalesce([](std::stop_token, Coalescer::Completion) -> void { throw std::runtime_error("no daemon"); },
                       into(a));
    executor.runUntilIdle();
    EXPECT_EQ(errorOf(a), "no daemon");

    // And leaves the coalescer idle.
    ManualOperation next;
    std::optional<Received> b;
    coalescer.coalesce(next.operation(), into(b));
    executor.runUntilIdle();
    EXPECT_EQ(next.runs.size(), 1u);
}
