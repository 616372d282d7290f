// The persistence batcher over the real activity store and a real database
// file; the alert classifier and deliverer, which have no implementation
// here, are recording doubles.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

#include "daemon/ActivityTestSupport.hpp"
#include "daemon/database/ActivityPersistenceBatcher.hpp"
#include "daemon/database/ActivityRepository.hpp"
#include "daemon/database/DatabaseError.hpp"
#include "platform/log/LogCapture.hpp"

using namespace pellmark;
using namespace pellmark::testsupport;

namespace {

// Records every batch before anything else, so even a failing classification leaves its batch in
// `batches`.
class FakeAlertClassifier final : public AlertClassifying {
public:
    std::vector<AlertClassificationResult> classify(const std::vector<ActivityEvent>& events) override {
        batches.push_back(events);
        // std::exchange clears `during` before calling it, so a flush started from inside the hook
        // finds no hook and cannot recurse into it.
        if (during) std::exchange(during, nullptr)();
        // Throws only after recording the batch and running the hook, so tests can see both the
        // batch and the error.
        if (failure) throw std::runtime_error(failure);
        return results;
    }

    std::vector<std::vector<ActivityEvent>> batches;
    std::vector<AlertClassificationResult> results;
    const char* failure = nullptr;
    // Runs once, inside the next classification.
    std::function<void()> during;
};

class FakeAlertDeliverer final : public AlertDelivering {
public:
    void deliver(const std::vector<AlertDeliveryEvent>& events) override { calls.push_back(events); }
    std::vector<std::vector<AlertDeliveryEvent>> calls;
};

std::vector<UUID> idsOf(const std::vector<ActivityEvent>& events) {
    std::vector<UUID> ids;
    for (const auto& event : events) ids.push_back(event.id);
    return ids;
}

// The static serial counts across every call in the binary, so each event gets a unique timestamp
// that grows in call order. For example, a first call for two events stamps 1e9+1 and 1e9+2. This
// keeps the time order of stored() the same as enqueue order.
std::vector<ActivityEvent> someEvents(int count, const std::string& target = "/home/alice/.ssh/id_ed25519") {
    static int serial = 0;
    std::vector<ActivityEvent> events;
    for (int i = 0; i < count; ++i) events.push_back(makeEvent({.targetPath = target, .unixSeconds = 1e9 + ++serial}));
    return events;
}

class ActivityPersistenceBatcherTests : public ::testing::Test {
protected:
    FileDatabase database;
    std::shared_ptr<ActivityRepository> activity = std::make_shared<ActivityRepository>(database.manager);
    std::shared_ptr<FakeAlertClassifier> classifier = std::make_shared<FakeAlertClassifier>();
    std::shared_ptr<FakeAlertDeliverer> deliverer = std::make_shared<FakeAlertDeliverer>();

    // Tests that exercise dropping pass a small bound; elsewhere the 1000 default is never
    // reached.
    std::shared_ptr<ActivityPersistenceBatcher> makeBatcher(std::size_t bound = 1000) {
        return std::make_shared<ActivityPersistenceBatcher>(activity, classifier, deliverer, bound);
    }

    // The stored ids, oldest first.
    std::vector<UUID> stored() {
        // A query with no filter, limit or offset lists every readable event newest first;
        // reversing it gives enqueue order.
        auto events = activity->query(std::nullopt, std::nullopt, std::nullopt);
        std::reverse(events.begin(), events.end());
        return idsOf(events);
    }

    // A trigger created through a second connection makes every activity_events insert abort,
    // which the batcher sees as a DatabaseError; acceptInserts drops the trigger again.
    void refuseEveryInsert() {
        auto db = database.connection();
        sql::execute(db, "CREATE TRIGGER refuse_all BEFORE INSERT ON activity_events "
                         "BEGIN SELECT RAISE(ABORT, 'writes refused'); END");
    }
    void acceptInserts() {
        auto db = database.connection();
        sql::execute(db, "DROP TRIGGER refuse_all");
    }
};

template <class... Lists>
std::vector<UUID> concatenated(const Lists&... lists) {
    std::vector<UUID> ids;
    (std::ranges::copy(idsOf(lists), std::back_inserter(ids)), ...);
    return ids;
}

} // namespace

TEST_F(ActivityPersistenceBatcherTests, NothingToDoLeavesNoTrace) {
    log::LogCapture capture;
    auto batcher = makeBatcher();
    // An empty enqueue followed by a flush with nothing pending logs nothing and never reaches the
    // classifier.
    batcher->enqueue({});
    batcher->flush();
    EXPECT_TRUE(capture.messages("activity-persistence").empty());
    EXPECT_TRUE(classifier->batches.empty());
    EXPECT_EQ(batcher->pendingCount(), 0u);
}

TEST_F(ActivityPersistenceBatcherTests, OneFlushWritesEverythingPendingThenClassifies) {
    log::LogCapture capture;
    auto batcher = makeBatcher();
    const auto first = someEvents(2);
    const auto second = someEvents(1);
    batcher->enqueue(first);
    batcher->enqueue(second);
    EXPECT_EQ(batcher->pendingCount(), 3u);
    // One flush drains both enqueues into a single write and a single classification, keeping
    // enqueue order.
    batcher->flush();
    EXPECT_EQ(batcher->pendingCount(), 0u);
    EXPECT_EQ(batcher->flushingCount(), 0u);
    EXPECT_EQ(stored(), concatenated(first, second));
    ASSERT_EQ(classifier->batches.size(), 1u);
    EXPECT_EQ(idsOf(classifier->batches[0]), concatenated(first, second));

    // Every signpost carries the number of events it concerns.
    const auto messages = capture.messages("activity-persistence");
    // Only the start and end of each signpost line are matched; the middle is not checked.
    const auto has = [&](const std::string& start, const std::string& end) {
        return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.starts_with(start) && m.ends_with(end);
        });
    };
    EXPECT_TRUE(has("event activity-persistence-enqueued ", ": 2 events"));
    EXPECT_TRUE(has("event activity-persistence-enqueued ", ": 1 events"));
    EXPECT_TRUE(has("begin activity-persistence-flush ", ": 3 events"));
    EXPECT_TRUE(has("event activity-persistence-flush-started ", ": 3 events"));
    EXPECT_TRUE(has("event activity-persistence-flush-succeeded ", ": 3 events"));
    EXPECT_TRUE(has("end activity-persistence-flush ", ""));
}

TEST_F(ActivityPersistenceBatcherTests, AFlushDuringAnotherReturnsAtOnceAndTheNextOneWritesTheNewEvents) {
    auto batcher = makeBatcher();
    const auto first = someEvents(3);
    const auto late = someEvents(1);
    batcher->enqueue(first);
    // Runs inside the first flush, after its write. flushingCount still holds the three events in
    // flight, while the late event goes to the pending queue.
    classifier->during = [&] {
        EXPECT_EQ(batcher->flushingCount(), 3u);
        batcher->enqueue(late);
        // A second flush while one is running returns at once without writing, so `late` stays
        // pending until the next flush.
        batcher->flush(); // another flush is working: nothing happens
        EXPECT_EQ(batcher->pendingCount(), 1u);
    };
    batcher->flush();
    EXPECT_EQ(stored(), idsOf(first));
    EXPECT_EQ(batcher->pendingCount(), 1u);
    batcher->flush();
    EXPECT_EQ(stored(), concatenated(first, late));
}

// What a reader calls before it reads: everything accepted is written, on
// the caller's thread; a failed write throws and keeps the events pending.
TEST_F(ActivityPersistenceBatcherTests, StoringWhatWasAcceptedWritesEverythingPending) {
    auto batcher = makeBatcher();
    // With nothing pending, storeAccepted neither writes nor classifies.
    batcher->storeAccepted();
    EXPECT_TRUE(classifier->batches.empty());

    const auto accepted = someEvents(3);
    batcher->enqueue(accepted);
    batcher->storeAccepted();
    EXPECT_EQ(stored(), idsOf(accepted));
    EXPECT_EQ(batcher->pendingCount(), 0u);
    ASSERT_EQ(classifier->batches.size(), 1u);

    refuseEveryInsert();
    const auto refused = someEvents(2);
    batcher->enqueue(refused);
    // The failed write puts both events back in the pending queue, and none stay counted as
    // flushing.
    EXPECT_THROW(batcher->storeAccepted(), DatabaseError);
    EXPECT_EQ(batcher->pendingCount(), 2u);
    EXPECT_EQ(batcher->flushingCount(), 0u);
    acceptInserts();
    batcher->storeAccepted();
    EXPECT_EQ(stored(), concatenated(accepted, refused));
}

TEST_F(ActivityPersistenceBatcherTests, AWriteRefusedByTheDatabaseLosesNoEvent) {
    auto batcher = makeBatcher();
    const auto failed = someEvents(2);
    const auto later = someEvents(2);
    refuseEveryInsert();
    batcher->enqueue(failed);
    // The refused write throws and keeps the events; nothing is classified because nothing was
    // stored.
    EXPECT_THROW(batcher->flush(), DatabaseError);
    EXPECT_EQ(batcher->pendingCount(), 2u);
    EXPECT_EQ(batcher->flushingCount(), 0u);
    EXPECT_TRUE(classifier->batches.empty());
    batcher->enqueue(later);
    // The retry carries the old and new events together. Neither batch is dropped or counted as
    // rejected, because a whole refused batch counts as a database failure, not as bad events.
    EXPECT_THROW(batcher->flush(), DatabaseError);
    acceptInserts();
    batcher->flush();
    EXPECT_EQ(stored(), concatenated(failed, later));
    EXPECT_EQ(batcher->droppedEventCount(), 0u);
    EXPECT_EQ(batcher->rejectedEventCount(), 0u);
}

TEST_F(ActivityPersistenceBatcherTests, AFullDiskLosesNoEvent) {
    auto batcher = makeBatcher();
    // Stop the file from growing: the writer gets SQLITE_FULL, as on a full disk.
    const std::int64_t pages = [&] {
        auto db = database.connection();
        return *sql::fetchInteger(db, "PRAGMA page_count");
    }();
    // max_page_count applies to a single SQLite connection, so it is set on the manager's own
    // writing connection. Capping it at the current size makes any growth fail with SQLITE_FULL.
    database.manager->writeWithoutTransaction("PRAGMA max_page_count = " + std::to_string(pages));
    // 300 events with paths of over 400 characters need new pages, so the write cannot fit.
    const auto events = someEvents(300, "/home/alice/" + std::string(400, 'x'));
    batcher->enqueue(events);
    try {
        batcher->flush();
        FAIL() << "the write fitted";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.sqliteCode(), SQLITE_FULL) << error.what();
    }
    EXPECT_EQ(batcher->pendingCount(), 300u);
    // Lifts the cap on the same connection; the retried flush then writes all 300 events.
    database.manager->writeWithoutTransaction("PRAGMA max_page_count = 1073741823");
    batcher->flush();
    EXPECT_EQ(stored(), idsOf(events));
}

TEST_F(ActivityPersistenceBatcherTests, WhileWritesKeepFailingTheQueueDropsItsOldestEvents) {
    log::LogCapture capture;
    // Bound 50 and 30 events a round: five rounds enqueue 150 events and 50 are kept, so 100 are
    // dropped, oldest first.
    auto batcher = makeBatcher(50);
    refuseEveryInsert();
    std::vector<ActivityEvent> all;
    for (int round = 0; round < 5; ++round) {
        const auto events = someEvents(30);
        all.insert(all.end(), events.begin(), events.end());
        batcher->enqueue(events);
        EXPECT_LE(batcher->pendingCount(), 50u);
        EXPECT_THROW(batcher->flush(), DatabaseError);
        EXPECT_LE(batcher->pendingCount(), 50u);
    }
    EXPECT_EQ(batcher->droppedEventCount(), 100u);
    // Non-trace lines only, which leaves the signposts out.
    const auto lines = [&] {
        std::vector<std::string> found;
        for (const auto& entry : capture.entries()) {
            if (entry.category == "activity-persistence" && entry.level != log::LogLevel::trace) {
                found.push_back(entry.message);
            }
        }
        return found;
    };
    // Repeated drops while writes fail log a single warning, not one per round.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "Activity queue full (50 events) while writes fail: dropping the oldest events"}));

    acceptInserts();
    batcher->flush();
    // Only the newest 50 of everything enqueued survive.
    EXPECT_EQ(stored(), idsOf(std::vector(all.end() - 50, all.end())));
    // The first successful write after the failures logs once, with the total number dropped.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "Activity queue full (50 events) while writes fail: dropping the oldest events",
                           "Activity writes work again; 100 events were dropped while they failed"}));
}

TEST_F(ActivityPersistenceBatcherTests, OneBadEventDoesNotHoldBackTheOthers) {
    log::LogCapture capture;
    auto batcher = makeBatcher();
    {
        // This trigger refuses only events whose target is '/poison', so the others in the same
        // batch can still be written.
        auto db = database.connection();
        sql::execute(db, "CREATE TRIGGER refuse_poison BEFORE INSERT ON activity_events "
                         "WHEN NEW.target_path = '/poison' BEGIN SELECT RAISE(ABORT, 'poisoned'); END");
    }
    const auto before = someEvents(2);
    const auto poison = someEvents(1, "/poison");
    const auto after = someEvents(2);
    batcher->enqueue(before);
    batcher->enqueue(poison);
    batcher->enqueue(after);
    batcher->flush();
    // The poisoned event is left out and counted as rejected; the rest is written and classified
    // in order.
    EXPECT_EQ(stored(), concatenated(before, after));
    EXPECT_EQ(batcher->rejectedEventCount(), 1u);
    EXPECT_EQ(batcher->pendingCount(), 0u);
    ASSERT_EQ(classifier->batches.size(), 1u);
    EXPECT_EQ(idsOf(classifier->batches[0]), concatenated(before, after));

    // Alone, a bad event cannot be told from a failing database: it waits,
    // and goes as soon as a good event shows the database works.
    batcher->enqueue(poison);
    // Alone, the poisoned event fails the whole write, which looks like a database failure, so it
    // stays pending.
    EXPECT_THROW(batcher->flush(), DatabaseError);
    const auto next = someEvents(1);
    batcher->enqueue(next);
    // Flushed together with a good event, the poisoned one is rejected and `next` is stored. Each
    // rejection logs one 'refused by the database' line, two in all.
    batcher->flush();
    EXPECT_EQ(stored(), concatenated(before, after, next));
    EXPECT_EQ(batcher->rejectedEventCount(), 2u);
    EXPECT_EQ(batcher->pendingCount(), 0u);
    const auto lines = capture.messages("activity-persistence");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("refused by the database") != std::string::npos; }),
              2);
}

TEST_F(ActivityPersistenceBatcherTests, AClassifierFailureLeavesTheBatchStored) {
    auto batcher = makeBatcher();
    const auto events = someEvents(2);
    classifier->failure = "alert tables unavailable";
    batcher->enqueue(events);
    // The classifier's exception reaches the caller only after the events were written and removed
    // from the queue, and no delivery follows.
    EXPECT_THROW(batcher->flush(), std::runtime_error);
    EXPECT_EQ(stored(), idsOf(events));
    EXPECT_EQ(batcher->pendingCount(), 0u);
    EXPECT_EQ(batcher->flushingCount(), 0u);
    EXPECT_TRUE(deliverer->calls.empty());
}

TEST_F(ActivityPersistenceBatcherTests, OnlyNewOccurrencesOfWrittenEventsAreDelivered) {
    const auto events = someEvents(3);
    const UUID group = UUID::random();
    const UUID occurrence = UUID::random();
    // Builds a classification result; didSuppress and repeatCount are the same for every result,
    // and repeatCount 4 appears in each delivery.
    const auto result = [&](const UUID& event, bool created, std::optional<UUID> g, std::optional<UUID> o) {
        return AlertClassificationResult{.eventID = event, .groupID = g, .occurrenceID = o, .didCreateOccurrence = created,
                                         .didSuppress = true, .repeatCount = 4};
    };
    // Only the first and last results qualify: each creates an occurrence, has both a group and an
    // occurrence, and names an event of the batch. Delivery keeps result order, so events[2] comes
    // before events[0], and the earlier non-creating result for events[0] adds nothing.
    classifier->results = {
        result(events[2].id, true, group, occurrence),
        result(events[0].id, false, group, occurrence),      // joined an occurrence
        result(events[1].id, true, std::nullopt, occurrence), // no group
        result(events[1].id, true, group, std::nullopt),      // no occurrence
        result(UUID::random(), true, group, occurrence),      // not in the batch
        result(events[0].id, true, group, occurrence),
    };
    auto batcher = makeBatcher();
    batcher->enqueue(events);
    batcher->flush();
    ASSERT_EQ(deliverer->calls.size(), 1u);
    // Each delivery holds the occurrence, the group, the event id, that event's timestamp and the
    // repeat count.
    EXPECT_EQ(deliverer->calls[0],
              (std::vector<AlertDeliveryEvent>{
                  {occurrence, group, events[2].id, events[2].timestamp, 4},
                  {occurrence, group, events[0].id, events[0].timestamp, 4},
              }));

    // Nothing new: the deliverer is not called.
    classifier->results = {result(events[0].id, false, group, occurrence)};
    batcher->enqueue(someEvents(1));
    batcher->flush();
    // A flush whose results create nothing makes no empty delivery call.
    EXPECT_EQ(deliverer->calls.size(), 1u);
}

TEST_F(ActivityPersistenceBatcherTests, WithoutClassifierOrDelivererFlushesStillWrite) {
    classifier->results = {AlertClassificationResult{.eventID = UUID::random(), .groupID = UUID::random(),
                                                     .occurrenceID = UUID::random(), .didCreateOccurrence = true}};
    // Either collaborator may be null; both batchers use the constructor's default bound.
    auto noClassifier = std::make_shared<ActivityPersistenceBatcher>(activity, nullptr, deliverer);
    auto noDeliverer = std::make_shared<ActivityPersistenceBatcher>(activity, classifier, nullptr);
    const auto first = someEvents(1);
    const auto second = someEvents(1);
    // This result would create an occurrence for `second`, but the batcher that writes `second`
    // has no deliverer.
    classifier->results[0].eventID = second[0].id;
    noClassifier->enqueue(first);
    noClassifier->flush();
    noDeliverer->enqueue(second);
    noDeliverer->flush();
    EXPECT_EQ(stored(), concatenated(first, second));
    // The shared deliverer stays untouched: noClassifier has no results to deliver, and
    // noDeliverer has nowhere to send its one result.
    EXPECT_TRUE(deliverer->calls.empty());
}

TEST_F(ActivityPersistenceBatcherTests, PeriodicFlushRunsUntilStoppedAndOutlivesNothing) {
    ManualExecutor executor;
    auto batcher = makeBatcher();
    // A 0.25 s period on a virtual clock, so the first flush is due at 250 ms; the returned handle
    // stops the loop through request_stop.
    auto loop = batcher->startPeriodicFlush(executor, virtualSleep(executor), 0.25);
    const auto events = someEvents(2);
    batcher->enqueue(events);
    // At 249 ms the tick has not come yet, so both events are still pending.
    executor.advance(std::chrono::milliseconds(249));
    EXPECT_EQ(batcher->pendingCount(), 2u);
    executor.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(stored(), idsOf(events));

    // A failed flush is tried again at the next tick.
    refuseEveryInsert();
    const auto retried = someEvents(1);
    batcher->enqueue(retried);
    // This tick's write fails; the loop keeps its schedule and tries again at the next tick.
    executor.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(batcher->pendingCount(), 1u);
    acceptInserts();
    executor.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(stored(), concatenated(events, retried));

    // Released, the batcher is gone: the loop ticks on without effect.
    std::weak_ptr<ActivityPersistenceBatcher> weak = batcher;
    batcher.reset();
    EXPECT_TRUE(weak.expired());
    executor.advance(std::chrono::seconds(1));
    loop.request_stop();
    executor.advance(std::chrono::seconds(1));
    // After request_stop and one more second, the loop leaves no delayed work scheduled.
    EXPECT_EQ(executor.delayedCount(), 0u);
}

// What a caller waiting for its events hears: once, and only when the
// events are in the database (true) or can no longer get there (false).
TEST_F(ActivityPersistenceBatcherTests, ACallerHearsOnceWhetherItsEventsWereStored) {
    // A bound of 4, so drops appear after only a few events.
    auto batcher = makeBatcher(4);
    std::vector<std::pair<std::string, bool>> heard;
    const auto listen = [&heard](std::string name) {
        return [&heard, name](bool stored) { heard.emplace_back(name, stored); };
    };

    // An empty enqueue answers true at once.
    batcher->enqueue({}, listen("empty"));
    EXPECT_EQ(heard, (decltype(heard){{"empty", true}}));

    // A failed write keeps everyone waiting; the next one answers them.
    refuseEveryInsert();
    batcher->enqueue(someEvents(2), listen("first"));
    EXPECT_THROW(batcher->flush(), DatabaseError);
    // An event with no listener: the callback argument is optional.
    batcher->enqueue(someEvents(1));
    EXPECT_EQ(heard.size(), 1u);
    acceptInserts();
    // The next successful write answers the waiting caller with true.
    batcher->flush();
    EXPECT_EQ(heard, (decltype(heard){{"empty", true}, {"first", true}}));

    // Past the bound the oldest events go; their caller hears false once
    // the rest of its events are resolved.
    heard.clear();
    refuseEveryInsert();
    batcher->enqueue(someEvents(3), listen("oldest"));
    EXPECT_THROW(batcher->flush(), DatabaseError);
    // 3 + 2 = 5 events exceed the bound of 4, so one of the 'oldest' events is dropped. Two of
    // them remain, so nobody hears anything yet.
    batcher->enqueue(someEvents(2), listen("newest"));
    EXPECT_TRUE(heard.empty());
    // Two more make 6, so two more are dropped, the last of 'oldest'. That caller hears false now
    // that none of its events remain.
    batcher->enqueue(someEvents(2), listen("pushed out"));
    EXPECT_EQ(heard, (decltype(heard){{"oldest", false}}));
    acceptInserts();
    batcher->flush();
    // The remaining callers hear true, in queue order, once their events are written.
    EXPECT_EQ(heard, (decltype(heard){{"oldest", false}, {"newest", true}, {"pushed out", true}}));

    // An event the database refuses fails its own caller only.
    heard.clear();
    {
        auto db = database.connection();
        sql::execute(db, "CREATE TRIGGER refuse_poison BEFORE INSERT ON activity_events "
                         "WHEN NEW.target_path = '/poison' BEGIN SELECT RAISE(ABORT, 'poisoned'); END");
    }
    batcher->enqueue(someEvents(1), listen("before"));
    batcher->enqueue(someEvents(1, "/poison"), listen("poisoned"));
    batcher->enqueue(someEvents(1), listen("after"));
    batcher->flush();
    // The refused event answers only its own caller with false; the callers around it hear true,
    // in order.
    EXPECT_EQ(heard, (decltype(heard){{"before", true}, {"poisoned", false}, {"after", true}}));
}
