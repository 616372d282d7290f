// The live activity stream on real threads: producers enqueue batches from
// threads of their own while subscribers come, pause, resume and go from
// others, and the dispatcher works on a queue of an event loop with the
// daemon's 0.5 s batch timer on the real clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "daemon/ActivityTestSupport.hpp"
#include "daemon/stream/ActivityStreamDispatcher.hpp"
#include "daemon_core/RecordingAppStream.hpp"
#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "support/AsyncTestSupport.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

constexpr int producerCount = 4;
constexpr int batchesPerProducer = 40;

std::string producerPath(int producer) { return "/usr/bin/producer-" + std::to_string(producer); }

// Each producer's events alternate between a home folder and a system one,
// and between allow and deny, so every filter below admits some of them.
std::vector<ActivityEvent> producerBatch(int producer, int batch) {
    std::vector<ActivityEvent> events;
    for (int i = 0; i < 3; ++i) {
        testsupport::EventSpec spec;
        spec.processPath = producerPath(producer);
        spec.targetPath = (i % 2 == 0 ? "/home/alice/notes-" : "/etc/conf-") + std::to_string(batch);
        spec.decision = (batch + i) % 2 == 0 ? Decision::deny() : Decision::allow();
        events.push_back(testsupport::makeEvent(spec));
    }
    return events;
}

std::vector<UUID> idsOf(const std::vector<ActivityEvent>& events) {
    std::vector<UUID> ids;
    for (const auto& event : events) ids.push_back(event.id);
    return ids;
}

template <typename Admits>
std::vector<UUID> idsAdmitted(const std::vector<ActivityEvent>& events, Admits admits) {
    std::vector<UUID> ids;
    for (const auto& event : events) {
        if (admits(event)) ids.push_back(event.id);
    }
    return ids;
}

class ActivityStreamConcurrencyTest : public ::testing::Test {
protected:
    void TearDown() override {
        dispatcher->stopConsumer();
        threads.stop();
    }

    // Every producer on a thread of its own; returns once all are done.
    void produceConcurrently(int phase) {
        std::vector<std::thread> producers;
        for (int producer = 0; producer < producerCount; ++producer) {
            producers.emplace_back([this, producer, phase] {
                for (int batch = 0; batch < batchesPerProducer; ++batch) {
                    dispatcher->enqueue(producerBatch(producer, phase * batchesPerProducer + batch));
                }
            });
        }
        for (auto& producer : producers) producer.join();
    }
    // Until every batch enqueued so far is processed and sent.
    void drain() {
        std::promise<void> drained;
        dispatcher->drain([&drained] { drained.set_value(); });
        ASSERT_EQ(drained.get_future().wait_for(asyncWaitLimit), std::future_status::ready);
    }

    IoThreads threads{3};
    const std::unique_ptr<Executor> streamQueue = threads.loop().makeQueue();
    std::shared_ptr<ContinuousSleeper> sleeper = std::make_shared<ContinuousSleeper>(threads.queue());
    std::shared_ptr<ActivityStreamDispatcher> dispatcher =
        ActivityStreamDispatcher::create(*streamQueue, sleepFunction(sleeper));
};

TEST_F(ActivityStreamConcurrencyTest, EachSubscriberGetsExactlyWhatItsFilterAdmitsInOneOrder) {
    using testsupport::RecordingAppStream;
    auto everything = std::make_shared<RecordingAppStream>();
    auto oneProducer = std::make_shared<RecordingAppStream>();
    auto homeDenials = std::make_shared<RecordingAppStream>();
    auto leaving = std::make_shared<RecordingAppStream>();
    const auto ofOneProducer = [](const ActivityEvent& event) { return event.processPath == producerPath(1); };
    const auto isHomeDenial = [](const ActivityEvent& event) {
        return event.targetPath.starts_with("/home/alice/") && event.decision == Decision::deny();
    };

    dispatcher->startConsumer();
    // Subscribed from threads of their own, as application connections are.
    UUID pausedID;
    UUID leavingID;
    {
        std::vector<std::thread> subscribers;
        subscribers.emplace_back([&] { dispatcher->subscribe({}, everything); });
        subscribers.emplace_back(
            [&] { dispatcher->subscribe({.processPathPrefix = producerPath(1)}, oneProducer); });
        subscribers.emplace_back([&] {
            pausedID = dispatcher->subscribe(
                {.targetPathPrefix = "/home/alice/", .includeDecisions = std::unordered_set{Decision::deny()}},
                homeDenials);
        });
        subscribers.emplace_back([&] { leavingID = dispatcher->subscribe({}, leaving); });
        for (auto& subscriber : subscribers) subscriber.join();
    }

    produceConcurrently(0);
    drain();
    dispatcher->pause(pausedID);
    // One subscriber leaves while the producers of the second phase run.
    std::thread leaver([&] { dispatcher->unsubscribe(leavingID); });
    produceConcurrently(1);
    leaver.join();
    drain();
    const std::size_t leftWith = leaving->allActivity().size();
    dispatcher->resume(pausedID);
    produceConcurrently(2);
    drain();

    const std::vector<ActivityEvent> all = everything->allActivity();
    ASSERT_EQ(all.size(), std::size_t{3 * producerCount * batchesPerProducer * 3});
    // Each producer's events in the order it enqueued them.
    std::map<std::string, std::vector<std::string>> targetsByProducer;
    for (const auto& event : all) targetsByProducer[event.processPath].push_back(event.targetPath);
    for (int producer = 0; producer < producerCount; ++producer) {
        std::vector<std::string> expected;
        for (int batch = 0; batch < 3 * batchesPerProducer; ++batch) {
            for (const auto& event : producerBatch(producer, batch)) expected.push_back(event.targetPath);
        }
        EXPECT_EQ(targetsByProducer[producerPath(producer)], expected) << producer;
    }
    // The others saw the same stream, each through its filter.
    EXPECT_EQ(idsOf(oneProducer->allActivity()), idsAdmitted(all, ofOneProducer));
    const std::size_t phaseSize = all.size() / 3;
    std::vector<ActivityEvent> unpaused(all.begin(), all.begin() + static_cast<long>(phaseSize));
    unpaused.insert(unpaused.end(), all.end() - static_cast<long>(phaseSize), all.end());
    // The phases were drained apart, so the first and last thirds of the
    // stream are the phases the paused subscriber was active in.
    EXPECT_EQ(idsOf(homeDenials->allActivity()), idsAdmitted(unpaused, isHomeDenial));
    const auto pausedMessages = homeDenials->messages();
    EXPECT_EQ(std::count(pausedMessages.begin(), pausedMessages.end(), "paused:Stream paused by request"), 1);
    EXPECT_EQ(std::count(pausedMessages.begin(), pausedMessages.end(), "resumed"), 1);
    // The one that left got the head of the stream, then nothing more.
    const std::vector<ActivityEvent> leavingGot = leaving->allActivity();
    EXPECT_EQ(leavingGot.size(), leftWith);
    ASSERT_GE(leavingGot.size(), phaseSize);
    EXPECT_EQ(idsOf(leavingGot), idsOf({all.begin(), all.begin() + static_cast<long>(leavingGot.size())}));
}

TEST_F(ActivityStreamConcurrencyTest, PatternsAreCountedOnlyWhileSomeoneSubscribes) {
    using testsupport::RecordingAppStream;
    dispatcher->startConsumer();
    auto first = std::make_shared<RecordingAppStream>();
    const UUID firstID = dispatcher->subscribe({}, first);
    produceConcurrently(0);
    drain();
    dispatcher->unsubscribe(firstID);
    EXPECT_FALSE(dispatcher->hasSubscribers());

    // Nobody listens: nothing aggregates these.
    produceConcurrently(1);
    drain();

    auto second = std::make_shared<RecordingAppStream>();
    dispatcher->subscribe({}, second);
    const std::vector<ActivityEvent> late = producerBatch(0, 999);
    dispatcher->enqueue(late);
    drain();
    const auto patternEvents = [&] {
        std::int64_t count = 0;
        for (const auto& batch : second->patternBatches()) {
            for (const auto& pattern : batch) count += pattern.eventCount;
        }
        return count;
    };
    // Patterns go out on the timer's ticks, after the aggregation window.
    ASSERT_TRUE(eventually([&] { return patternEvents() >= static_cast<std::int64_t>(late.size()); }));
    EXPECT_EQ(patternEvents(), static_cast<std::int64_t>(late.size()))
        << "only the events since the subscription are aggregated";
    EXPECT_EQ(idsOf(second->allActivity()), idsOf(late));
}

} // namespace
