// One batch's run through the daemon's sinks: storage first (through the
// persistence batcher, or written at once with alerts classified and
// delivered), then the stream, then the statistics and observations, each
// of which still gets the batch when storage fails.
#include <gtest/gtest.h>

#include "core/model/DateUtilities.hpp"
#include "daemon/ActivityBatchFanOut.hpp"
#include "daemon/DatabaseTestSupport.hpp"
#include "daemon/database/ActivityPersistenceBatcher.hpp"
#include "daemon/database/Sql.hpp"
#include "daemon_core/link/ActivitySinks.hpp"
#include "platform/log/LogCapture.hpp"

using namespace pellmark;
using namespace pellmark::testing;
using namespace pellmark::testsupport;

namespace {

// Wires a fan-out to recording sinks over a test database. The deliverer records each alert list
// it receives, and the captured log lets tests check failure lines.
class ActivityBatchFanOutTest : public ::testing::Test {
protected:
    // With no batcher the storage writes the batch itself. With no classifier no alerts are
    // delivered.
    ActivityBatchFanOut fanOut(std::shared_ptr<ActivityPersistenceBatcher> batcher = nullptr,
                               std::shared_ptr<AlertClassifying> classifier = nullptr) {
        return ActivityBatchFanOut(ActivityBatchStorage(sinks.activity, std::move(batcher), std::move(classifier),
                                                        deliverer),
                                   sinks.stream, sinks.stats, sinks.observed);
    }
    // The trigger aborts every insert into activity_events, so a direct write fails inside the
    // database.
    void refuseInserts() {
        auto db = sinks.world.database.connection();
        sql::execute(db, "CREATE TRIGGER refuse BEFORE INSERT ON activity_events BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // Reads the pending statistics for the event's day start, process path and technical type
    // name. Events that share all three share one count.
    std::optional<StatsCounts> countsOf(const ActivityEvent& event) const {
        return sinks.stats->pendingCounts(
            StatsKey{.date = DateUtilities::startOfDayEpoch(event.timestamp), .processPath = event.processPath,
                     .eventType = std::string(technicalName(event.type))});
    }

    ActivitySinks sinks;
    std::shared_ptr<RecordingDeliverer> deliverer = std::make_shared<RecordingDeliverer>();
    log::LogCapture capture;
};

TEST_F(ActivityBatchFanOutTest, StoresThenStreamsThenCountsTheBatchAsReceived) {
    auto batcher = std::make_shared<ActivityPersistenceBatcher>(sinks.activity, nullptr, nullptr);
    const std::vector<ActivityEvent> batch{makeEvent({.targetPath = "/a"}), makeEvent({.targetPath = "/b"}),
                                           makeEvent({.processPath = "/usr/bin/scp", .targetPath = "/c"})};
    std::size_t storedWhenStreamed = 0;
    std::size_t countedWhenStreamed = 0;
    // The stream hook snapshots the other sinks. 3 events pending in the batcher means storage ran
    // first. Nothing pending in statistics or observations means those run after the stream.
    sinks.stream->onBatch = [&](const std::vector<ActivityEvent>&) {
        storedWhenStreamed = batcher->pendingCount();
        countedWhenStreamed = sinks.stats->pendingCount() + sinks.observed->pendingCount();
    };
    fanOut(batcher).process(batch);

    EXPECT_EQ(storedWhenStreamed, 3u) << "the stream had the batch before storage";
    EXPECT_EQ(countedWhenStreamed, 0u) << "statistics or observations came before the stream";
    EXPECT_EQ(sinks.stream->batches(), std::vector<std::vector<ActivityEvent>>{batch});
    EXPECT_EQ(sinks.storedCount(), 0) << "the batcher path writes on the batcher's own time";
    // Counts follow the batch's processes: the two events of the default process give allowed 2
    // and the scp event gives 1, since events default to allow.
    EXPECT_EQ(countsOf(batch[0])->allowed, 2);
    EXPECT_EQ(countsOf(batch[2])->allowed, 1);
    EXPECT_EQ(sinks.observed->pendingCounts(IdentityTier::path, "/usr/bin/ssh")->totalEvents, 2);
    EXPECT_EQ(sinks.observed->pendingCounts(IdentityTier::path, "/usr/bin/scp")->totalEvents, 1);
}

TEST_F(ActivityBatchFanOutTest, AnEmptyBatchReachesStorageAndTheStreamButIsNotCounted) {
    // An empty batch still passes through storage and is streamed as one empty batch, but it adds
    // no statistics or observations.
    fanOut().process({});
    EXPECT_EQ(sinks.stream->batches(), std::vector<std::vector<ActivityEvent>>{{}});
    EXPECT_EQ(sinks.stats->pendingCount(), 0u);
    EXPECT_EQ(sinks.observed->pendingCount(), 0u);
}

TEST_F(ActivityBatchFanOutTest, WithoutABatcherTheBatchIsWrittenAtOnceWithoutAlertsWhenNothingClassifies) {
    const std::vector<ActivityEvent> batch{makeEvent(), makeEvent()};
    fanOut().process(batch);
    EXPECT_EQ(sinks.storedCount(), 2);
    EXPECT_TRUE(deliverer->deliveries.empty());
}

TEST_F(ActivityBatchFanOutTest, DirectPathDeliversOnlyResultsThatOpenedAnOccurrenceOfThisBatch) {
    const std::vector<ActivityEvent> batch{makeEvent({.unixSeconds = 1741600000}),
                                           makeEvent({.unixSeconds = 1741600001})};
    const UUID group = UUID::random();
    const UUID occurrence = UUID::random();
    auto classifier = std::make_shared<ScriptedClassifier>();
    // Only the first of these five results is delivered. The second did not create its occurrence,
    // the third lacks a group, the fourth lacks an occurrence, and the fifth names an event
    // outside the batch. The delivery takes its time from batch[1] and its repeat count of 3 from
    // the result.
    classifier->results = [&](const std::vector<ActivityEvent>& events) {
        return std::vector<AlertClassificationResult>{
            {.eventID = events[1].id, .groupID = group, .occurrenceID = occurrence, .didCreateOccurrence = true,
             .repeatCount = 3},
            {.eventID = events[0].id, .groupID = group, .occurrenceID = UUID::random(), .didCreateOccurrence = false},
            {.eventID = events[0].id, .groupID = std::nullopt, .occurrenceID = UUID::random(),
             .didCreateOccurrence = true},
            {.eventID = events[0].id, .groupID = group, .occurrenceID = std::nullopt, .didCreateOccurrence = true},
            {.eventID = UUID::random(), .groupID = group, .occurrenceID = UUID::random(), .didCreateOccurrence = true},
        };
    };
    fanOut(nullptr, classifier).process(batch);
    EXPECT_EQ(sinks.storedCount(), 2);
    ASSERT_EQ(deliverer->deliveries.size(), 1u);
    EXPECT_EQ(deliverer->deliveries[0],
              (std::vector<AlertDeliveryEvent>{{.occurrenceID = occurrence,
                                                .groupID = group,
                                                .activityEventID = batch[1].id,
                                                .occurredAt = batch[1].timestamp,
                                                .repeatCount = 3}}));

    // Nothing to announce: the deliverer is not called with an empty list.
    classifier->results = {};
    fanOut(nullptr, classifier).process({makeEvent()});
    EXPECT_EQ(deliverer->deliveries.size(), 1u);
}

TEST_F(ActivityBatchFanOutTest, AFailedDirectWriteIsLoggedAndTheOtherSinksStillGetTheBatch) {
    // With inserts refused, the failure is logged under the extension-handler category with a
    // fixed prefix, and the classifier is never called for the unstored events. The stream,
    // statistics and observations still receive the batch.
    refuseInserts();
    auto classifier = std::make_shared<ScriptedClassifier>();
    const std::vector<ActivityEvent> batch{makeEvent()};
    fanOut(nullptr, classifier).process(batch);
    EXPECT_EQ(sinks.storedCount(), 0);
    EXPECT_EQ(classifier->calls, 0) << "events that were not stored were classified";
    EXPECT_TRUE(deliverer->deliveries.empty());
    const auto lines = capture.messages("extension-handler");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Failed to persist activity batch: ", 0) == 0;
    }));
    EXPECT_EQ(sinks.stream->batches().size(), 1u);
    EXPECT_EQ(countsOf(batch[0])->allowed, 1);
    EXPECT_EQ(sinks.observed->pendingCount(), 1u);
}

TEST_F(ActivityBatchFanOutTest, DeferredDecisionsCountAsPendingByTheirImmediateAnswer) {
    // All three events share one statistics key. Deferred decisions count as pending, split by
    // their immediate answer, while the plain deny counts as blocked. Observations instead count
    // each event by its immediate answer, so the deferred deny and the deny give blocked 2 and the
    // deferred allow gives allowed 1.
    const std::vector<ActivityEvent> batch{makeEvent({.decision = Decision::deferred(ImmediateAction::allow)}),
                                           makeEvent({.decision = Decision::deferred(ImmediateAction::deny)}),
                                           makeEvent({.decision = Decision::deny()})};
    fanOut().process(batch);
    EXPECT_EQ(countsOf(batch[0]),
              (StatsCounts{.blocked = 1, .allowed = 0, .pending = 2, .pendingAllow = 1, .pendingDeny = 1}));
    const auto observed = sinks.observed->pendingCounts(IdentityTier::path, "/usr/bin/ssh");
    EXPECT_EQ(observed->totalEvents, 3);
    EXPECT_EQ(observed->allowed, 1);
    EXPECT_EQ(observed->blocked, 2);
}

} // namespace
