// The batcher on virtual time: a manual executor drives the loop and the
// sends, so ticks fall exactly where the test puts them.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/log/LogCapture.hpp"
#include "support/AsyncTestSupport.hpp"
#include "xpc/ActivityBatcher.hpp"
#include "xpc/RateLimitedCounter.hpp"
#include "xpc_link/LinkTestData.hpp"

using namespace pellmark;
using namespace pellmark::testing;
using namespace std::chrono_literals;

namespace {

class ActivityBatcherTest : public ::testing::Test {
protected:
    std::shared_ptr<ActivityBatcher> makeBatcher(std::size_t maxBatchSize = ActivityBatcher::defaultMaxBatchSize,
                                                 std::size_t maxBufferSize = ActivityBatcher::defaultMaxBufferSize) {
        return ActivityBatcher::create(
            executor, [this](std::vector<ActivityEvent> batch) { batches.push_back(std::move(batch)); },
            maxBatchSize, ActivityBatcher::defaultFlushInterval, maxBufferSize, sleeper, clock.function());
    }
    // The count is cumulative: the second line in the stall test reports 3002, the total so far.
    static std::string dropLine(std::uint64_t dropped) {
        return "Activity events dropped, oldest first, while the daemon link was behind: " + std::to_string(dropped) +
               " so far";
    }
    // Event i carries i after the last '-' of its target path, which batchRanges reads back.
    void enqueue(ActivityBatcher& batcher, std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i) batcher.enqueue(makeActivityEvent(i));
    }
    // The first and last target index of each batch sent so far.
    std::vector<std::pair<std::size_t, std::size_t>> batchRanges() const {
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        const auto index = [](const ActivityEvent& event) {
            return std::stoul(event.targetPath.substr(event.targetPath.rfind('-') + 1));
        };
        for (const auto& batch : batches) ranges.emplace_back(index(batch.front()), index(batch.back()));
        return ranges;
    }

    ManualClock clock;
    ManualExecutor executor;
    std::shared_ptr<Sleeper> sleeper = std::make_shared<ContinuousSleeper>(executor);
    std::vector<std::vector<ActivityEvent>> batches;
};

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// runUntilIdle lets the loop begin its first sleep. The tick then lands at 100 ms, and the 250
// events leave as 100, 100 and 50.
TEST_F(ActivityBatcherTest, ATickSendsWhatArrivedInBatchesOfAtMostTheBatchSize) {
    auto batcher = makeBatcher();
    batcher->start();
    executor.runUntilIdle();
    enqueue(*batcher, 0, 250);
    executor.advance(99ms);
    EXPECT_TRUE(batches.empty()) << "nothing leaves before the tick";
    executor.advance(1ms);
    EXPECT_EQ(batchRanges(), (Ranges{{0, 99}, {100, 199}, {200, 249}}));

    enqueue(*batcher, 250, 1);
    executor.advance(100ms);
    EXPECT_EQ(batchRanges().back(), (std::pair<std::size_t, std::size_t>{250, 250})) << "a single event goes alone";
    batcher->stop();
    executor.runUntilIdle();
}

// Recorded events reach the buffer once the executor runs, even without start. Six events into a
// buffer of five drop event 0 and log one line. The flush then sends events 1 to 5 as one batch,
// below the batch size of 10.
TEST_F(ActivityBatcherTest, AFullBufferGivesUpItsOldestEvent) {
    log::LogCapture capture;
    auto batcher = makeBatcher(10, 5);
    for (std::size_t i = 0; i < 6; ++i) batcher->record(makeActivityEvent(i));
    executor.runUntilIdle();
    EXPECT_TRUE(batches.empty());
    EXPECT_EQ(batcher->bufferedCount(), 5u);
    EXPECT_EQ(batcher->droppedCount(), 1u);
    EXPECT_EQ(capture.messages("activity-batcher"), (std::vector<std::string>{dropLine(1)}));

    batcher->flush();
    executor.runUntilIdle();
    EXPECT_EQ(batchRanges(), (Ranges{{1, 5}}));
    EXPECT_EQ(batcher->bufferedCount(), 0u);
}

// The daemon link stalls (its executor runs nothing) while decisions keep
// coming: the batcher keeps the newest events up to its bound, in order,
// counts the others and says so in one line a minute, naming no file.
TEST_F(ActivityBatcherTest, AStalledBatcherKeepsTheNewestEventsAndCountsTheRest) {
    log::LogCapture capture;
    auto batcher = makeBatcher(ActivityBatcher::defaultMaxBatchSize, 5);
    batcher->start();

    // Enqueue counts drops right away, while the executor stays idle; five events fill the bound
    // exactly.
    enqueue(*batcher, 0, 5);
    EXPECT_EQ(batcher->droppedCount(), 0u) << "the bound itself is kept";
    EXPECT_TRUE(capture.messages("activity-batcher").empty());

    // Of 3005 events so far, five are kept and 3000 counted. The first drop logs at once, and the
    // rest of the stall stays silent until the interval passes.
    enqueue(*batcher, 5, 3000);
    EXPECT_EQ(batcher->droppedCount(), 3000u);
    EXPECT_EQ(capture.messages("activity-batcher"), (std::vector<std::string>{dropLine(1)}))
        << "one line for the whole stall so far";

    // One nanosecond short of the interval adds no line. At the interval the next drop logs the
    // total, which is 3000 plus one for each event added since.
    clock.advance(RateLimitedCounter::interval - 1ns);
    enqueue(*batcher, 3005, 1);
    EXPECT_EQ(capture.messages("activity-batcher").size(), 1u);
    clock.advance(1ns);
    enqueue(*batcher, 3006, 1);
    EXPECT_EQ(capture.messages("activity-batcher"), (std::vector<std::string>{dropLine(1), dropLine(3002)}));
    for (const auto& line : capture.messages("activity-batcher")) {
        // No line contains '/', so no path is logged.
        EXPECT_EQ(line.find('/'), std::string::npos) << line;
    }

    // The link recovers: what is left is the newest five, oldest first.
    executor.advance(ActivityBatcher::defaultFlushInterval);
    // 3007 events in all, minus 3002 dropped, leaves events 3002 to 3006, sent as one batch.
    EXPECT_EQ(batchRanges(), (Ranges{{3002, 3006}}));
    EXPECT_EQ(batches.front().size(), 5u);
    batcher->stop();
    executor.runUntilIdle();
}

// enqueue only reaches an inbox, so the buffer stays empty until the executor runs. The batch 0,
// 1, 2 shows that the recorded event lands after both enqueued ones.
TEST_F(ActivityBatcherTest, RecordedEventsFollowEveryEventEnqueuedBeforeThem) {
    auto batcher = makeBatcher();
    enqueue(*batcher, 0, 2);
    EXPECT_EQ(batcher->bufferedCount(), 0u) << "the inbox is not the buffer";
    batcher->record(makeActivityEvent(2));
    executor.runUntilIdle();
    EXPECT_EQ(batcher->bufferedCount(), 3u);
    batcher->flush();
    executor.runUntilIdle();
    EXPECT_EQ(batchRanges(), (Ranges{{0, 2}}));
}

// The second start adds no loop, so there is one delayed task. stop clears isRunning at once,
// while the send of the last three events and the completion wait for the executor.
TEST_F(ActivityBatcherTest, StartingTwiceRunsOneLoopAndStoppingSendsWhatIsLeft) {
    auto batcher = makeBatcher();
    EXPECT_FALSE(batcher->isRunning());
    batcher->start();
    batcher->start();
    EXPECT_TRUE(batcher->isRunning());
    executor.runUntilIdle();
    EXPECT_EQ(executor.delayedCount(), 1u) << "one sleeping loop";

    enqueue(*batcher, 0, 3);
    bool stopped = false;
    batcher->stop([&] { stopped = true; });
    EXPECT_FALSE(batcher->isRunning());
    executor.runUntilIdle();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(batchRanges(), (Ranges{{0, 2}}));

    // A full second of virtual time sends nothing more, so the old loop is gone.
    executor.advance(1s);
    EXPECT_EQ(batches.size(), 1u) << "the loop ended";
    batcher->start();
    EXPECT_TRUE(batcher->isRunning()) << "a stopped batcher may start again";
    batcher->stop();
    executor.runUntilIdle();
}

TEST_F(ActivityBatcherTest, FlushingNothingSendsNothing) {
    auto batcher = makeBatcher();
    // With nothing buffered, flush sends no empty batch.
    batcher->flush();
    executor.runUntilIdle();
    EXPECT_TRUE(batches.empty());
}

// Four producers enqueue distinct indices while the main thread drains, and a final flush after
// the joins picks up the rest. Distinct targets let the set size expose repeats, and arrived plus
// dropped must account for all 4000 events.
TEST_F(ActivityBatcherTest, EventsEnqueuedFromOtherThreadsWhileItDrainsArriveOnceOrAreCounted) {
    auto batcher = makeBatcher();
    std::atomic<int> running{4};
    std::vector<std::thread> producers;
    for (std::size_t t = 0; t < 4; ++t) {
        producers.emplace_back([&, t] {
            enqueue(*batcher, t * 1000, 1000);
            --running;
        });
    }
    do {
        batcher->flush();
        executor.runUntilIdle();
    } while (running.load() > 0);
    for (auto& producer : producers) producer.join();
    batcher->flush();
    executor.runUntilIdle();
    std::set<std::string> targets;
    std::size_t arrived = 0;
    for (const auto& batch : batches) {
        EXPECT_LE(batch.size(), ActivityBatcher::defaultMaxBatchSize);
        for (const auto& event : batch) targets.insert(event.targetPath);
        arrived += batch.size();
    }
    EXPECT_EQ(targets.size(), arrived) << "none twice";
    // Producers may outrun the drains: what did not fit is counted.
    EXPECT_EQ(arrived + batcher->droppedCount(), 4000u);
}

} // namespace
