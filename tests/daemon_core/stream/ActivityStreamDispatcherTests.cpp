/*
 * These tests cover ActivityStreamDispatcher on a ManualExecutor with a virtual sleep, so consumer
 * tasks, the 500 ms send tick and the pattern aggregator's loop run only when a test runs or
 * advances the executor. Batches go in through enqueue. Once startConsumer has been called they
 * are processed, matched against each subscriber's filter and collected. A collection is sent on
 * the tick, or at once when it reaches maxBatchSize. RecordingAppStream keeps each message and
 * batch a subscriber receives, so the tests check order, pause and resume notices, and pattern
 * delivery.
 */
#include <gtest/gtest.h>

#include "daemon/ActivityTestSupport.hpp"
#include "daemon/stream/ActivityStreamDispatcher.hpp"
#include "daemon_core/RecordingAppStream.hpp"
#include "platform/log/LogCapture.hpp"

namespace pellmark {
namespace {

using testsupport::EventSpec;
using testsupport::makeEvent;
using testsupport::RecordingAppStream;
using namespace std::chrono_literals;

// Each call makes `count` events with the same target and process paths.
std::vector<ActivityEvent> events(std::size_t count, std::string target = "/home/alice/.ssh/id_rsa",
                                  std::string process = "/home/alice/bin/tool") {
    std::vector<ActivityEvent> batch;
    for (std::size_t i = 0; i < count; ++i) {
        EventSpec spec;
        spec.targetPath = target;
        spec.processPath = process;
        batch.push_back(makeEvent(spec));
    }
    return batch;
}

// Turns a batch into its event ids, so delivery order can be compared with what was enqueued.
std::vector<UUID> ids(const std::vector<ActivityEvent>& batch) {
    std::vector<UUID> result;
    for (const auto& event : batch) result.push_back(event.id);
    return result;
}

class ActivityStreamDispatcherTests : public ::testing::Test {
protected:
    ManualExecutor executor;
    // The dispatcher sleeps through the executor's virtual clock, so advance() alone decides when
    // the tick fires.
    std::shared_ptr<ActivityStreamDispatcher> dispatcher =
        ActivityStreamDispatcher::create(executor, testsupport::virtualSleep(executor));
    std::shared_ptr<RecordingAppStream> app = std::make_shared<RecordingAppStream>();

    // First the fixture lets go of the dispatcher, then the executor runs what is still queued.
    // This way no dispatcher task is left pending when the executor is destroyed.
    void TearDown() override {
        dispatcher.reset();
        executor.runUntilIdle();
    }
};

TEST_F(ActivityStreamDispatcherTests, BatchWithoutSubscriberIsOnlyCounted) {
    dispatcher->startConsumer();
    dispatcher->enqueue(events(3));
    // Right after enqueue the batch is still pending, which shows enqueue does not process it
    // inline. Only running the executor lets the consumer take it.
    EXPECT_EQ(dispatcher->pendingBatchCount(), 1u);
    executor.runUntilIdle();
    EXPECT_EQ(dispatcher->pendingBatchCount(), 0u);
    EXPECT_FALSE(dispatcher->hasSubscribers());
}

TEST_F(ActivityStreamDispatcherTests, MatchesArriveOnTheTickInOrder) {
    dispatcher->startConsumer();
    dispatcher->subscribe({}, app);
    const auto first = events(2);
    const auto second = events(3);
    dispatcher->enqueue(first);
    dispatcher->enqueue(second);
    // At 499 ms nothing has been sent. At 500 ms both batches arrive merged into one send, in
    // enqueue order.
    executor.advance(499ms);
    EXPECT_TRUE(app->activityBatches().empty());
    executor.advance(1ms);
    ASSERT_EQ(app->activityBatches().size(), 1u);
    auto expected = ids(first);
    for (const auto& id : ids(second)) expected.push_back(id);
    EXPECT_EQ(ids(app->allActivity()), expected);
}

TEST_F(ActivityStreamDispatcherTests, EachBatchAndEachSendIsTracedWithSignposts) {
    log::LogCapture capture;
    dispatcher->startConsumer();
    dispatcher->enqueue(events(1)); // nobody subscribed yet
    executor.runUntilIdle();
    dispatcher->subscribe({}, app);
    dispatcher->enqueue(events(2));
    executor.advance(500ms);
    ASSERT_EQ(app->activityBatches().size(), 1u);

    // "begin NAME id=N: ..." / "end NAME id=N: ...", without the ids.
    std::vector<std::string> lines;
    // Removes the id between " id=" and the colon. For example, "begin activity-stream-process
    // id=7: 1 events" becomes "begin activity-stream-process: 1 events". A line without " id="
    // makes both finds return npos, so it is kept whole.
    for (std::string line : capture.messages("activity-stream")) {
        const auto id = line.find(" id=");
        const auto colon = line.find(':', id);
        lines.push_back(line.substr(0, id) + (colon == std::string::npos ? "" : line.substr(colon)));
    }
    // There are six lines: a process begin/end pair per enqueued batch, then a begin/end pair for
    // the single send. Only the last line's byte count varies, so it is checked by prefix and
    // suffix.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{
                  "begin activity-stream-process: 1 events",
                  "end activity-stream-process: no subscriber",
                  "begin activity-stream-process: 2 events",
                  "end activity-stream-process: 1 subscribers matched",
                  "begin activity-stream-dispatch: 2 events",
              }));
    EXPECT_TRUE(lines[5].starts_with("end activity-stream-dispatch: ") && lines[5].ends_with(" bytes")) << lines[5];
}

TEST_F(ActivityStreamDispatcherTests, FullCollectionGoesAtOnce) {
    dispatcher->startConsumer();
    dispatcher->subscribe({}, app);
    // One event beyond maxBatchSize arrives. The full collection is sent without waiting for the
    // tick, and the leftover event waits for the next tick.
    dispatcher->enqueue(events(ActivityStreamDispatcher::maxBatchSize + 1));
    executor.runUntilIdle();
    ASSERT_EQ(app->activityBatches().size(), 1u);
    EXPECT_EQ(app->activityBatches()[0].size(), ActivityStreamDispatcher::maxBatchSize);
    executor.advance(500ms);
    ASSERT_EQ(app->activityBatches().size(), 2u);
    EXPECT_EQ(app->activityBatches()[1].size(), 1u);
}

TEST_F(ActivityStreamDispatcherTests, PauseDropsAndResumeGoesOnWithNewEvents) {
    dispatcher->startConsumer();
    const UUID id = dispatcher->subscribe({}, app);
    dispatcher->enqueue(events(2));
    executor.runUntilIdle();
    // Pausing twice yields one "paused" message, so a repeated pause does nothing. The two events
    // collected before the pause are never delivered.
    dispatcher->pause(id);
    dispatcher->pause(id);
    // Events enqueued while paused are dropped, not held for resume.
    dispatcher->enqueue(events(2));
    executor.advance(500ms);
    dispatcher->resume(id);
    dispatcher->resume(id);
    const auto after = events(1);
    dispatcher->enqueue(after);
    executor.advance(500ms);
    // The messages show one pause and one resume despite the repeats. After that, only the
    // post-resume events arrive, followed by their patterns.
    EXPECT_EQ(app->messages(),
              (std::vector<std::string>{"paused:Stream paused by request", "resumed", "activity", "patterns"}));
    EXPECT_EQ(ids(app->allActivity()), ids(after));
}

TEST_F(ActivityStreamDispatcherTests, PatternsGoOnlyToActiveSubscribers) {
    dispatcher->startConsumer();
    auto paused = std::make_shared<RecordingAppStream>();
    // An alert-history-only filter admits no live events, but this subscriber is still active, so
    // it receives patterns.
    dispatcher->subscribe({.alertHistoryOnly = true}, app);
    dispatcher->pause(dispatcher->subscribe({}, paused));
    dispatcher->enqueue(events(3));
    executor.advance(500ms);
    EXPECT_TRUE(app->activityBatches().empty()) << "alert history only admits no live event";
    ASSERT_EQ(app->patternBatches().size(), 1u);
    // The single pattern counts all three events, because all share one process.
    EXPECT_EQ(app->patternBatches()[0][0].eventCount, 3);
    // The paused subscriber gets its pause notice and nothing else, neither events nor patterns.
    EXPECT_EQ(paused->messages(), (std::vector<std::string>{"paused:Stream paused by request"}));
}

TEST_F(ActivityStreamDispatcherTests, LastUnsubscriptionDropsTimerAggregatorAndPatterns) {
    dispatcher->startConsumer();
    const UUID id = dispatcher->subscribe({}, app);
    dispatcher->enqueue(events(2));
    // At 100 ms the aggregator has already reported patterns, but the 500 ms tick has not come. So
    // those patterns are still waiting when the subscriber leaves.
    executor.advance(100ms); // the aggregator reported; the tick has not come
    dispatcher->unsubscribe(id);
    // A second unsubscribe of the same id is accepted and changes nothing.
    dispatcher->unsubscribe(id);
    EXPECT_FALSE(dispatcher->hasSubscribers());
    auto next = std::make_shared<RecordingAppStream>();
    dispatcher->subscribe({}, next);
    executor.advance(2s);
    EXPECT_TRUE(app->messages().empty());
    EXPECT_TRUE(next->messages().empty()) << "patterns of the earlier session are not delivered";
    // After the new subscription, exactly one send timer and one aggregator loop are scheduled.
    // None are left over from the earlier session.
    EXPECT_EQ(executor.delayedCount(), 2u) << "one timer and one aggregator loop";
}

TEST_F(ActivityStreamDispatcherTests, BatchesBeforeTheConsumerComeFirstInOrder) {
    // Subscribing before startConsumer means the enqueued batch waits: running the executor does
    // not process it.
    dispatcher->subscribe({}, app);
    const auto early = events(2);
    dispatcher->enqueue(early);
    executor.runUntilIdle();
    EXPECT_EQ(dispatcher->pendingBatchCount(), 1u);
    dispatcher->startConsumer();
    const auto late = events(1);
    dispatcher->enqueue(late);
    bool drained = false;
    // The drain callback runs once both the early and the late batches have been processed and
    // sent. The early batch still comes first.
    dispatcher->drain([&] { drained = true; });
    executor.runUntilIdle();
    EXPECT_TRUE(drained);
    auto expected = ids(early);
    expected.push_back(late[0].id);
    EXPECT_EQ(ids(app->allActivity()), expected);
}

TEST_F(ActivityStreamDispatcherTests, QueueBoundDropsAndCountsBatches) {
    log::LogCapture capture;
    dispatcher->startConsumer();
    dispatcher->subscribe({}, app);
    // The consumer is started, but the executor never runs, so nothing is taken from the queue.
    // Every enqueue past maxQueuedBatches is dropped.
    for (std::size_t i = 0; i < ActivityStreamDispatcher::maxQueuedBatches + 5; ++i) dispatcher->enqueue(events(1));
    EXPECT_EQ(dispatcher->droppedBatchCount(), 5u);
    std::vector<std::string> dropLines;
    for (const std::string& line : capture.messages("activity-dispatcher")) {
        if (line.find("queue full") != std::string::npos) dropLines.push_back(line);
    }
    // There is a single line for the whole run of five drops, not one line per dropped batch.
    EXPECT_EQ(dropLines, std::vector<std::string>{"Activity stream queue full (1024 batches): dropping new batches "
                                                  "until it drains"})
        << "one line for the run of drops";
    // Stopping the consumer empties the queue, so the batches that waited are never delivered,
    // even after the executor runs and the tick passes.
    dispatcher->stopConsumer();
    EXPECT_EQ(dispatcher->pendingBatchCount(), 0u);
    executor.runUntilIdle();
    executor.advance(500ms);
    EXPECT_TRUE(app->activityBatches().empty()) << "a stopped consumer drops what waited";
}

} // namespace
} // namespace pellmark
