// The domain stores from several threads at once on one real WAL file:
// profiles found or created once, batchers that lose and duplicate nothing,
// and a write that fails while events keep arriving.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <set>
#include <thread>

#include "daemon/ProfileTestSupport.hpp"
#include "daemon/database/ActivityPersistenceBatcher.hpp"
#include "daemon/database/ActivityRepository.hpp"
#include "daemon/database/DatabaseError.hpp"
#include "daemon/database/ObservedAppBatcher.hpp"

using namespace pellmark;
using namespace pellmark::testsupport;

namespace {

// Number of threads used by every test in this file.
constexpr int threadCount = 8;

// Starts count threads, passing each its index, and returns only after all of them have joined.
template <class Body>
void onThreads(int count, Body body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
    for (auto& thread : threads) thread.join();
}

} // namespace

TEST(DomainStoreConcurrencyTests, AProfileIsFoundOrCreatedOnce) {
    ProfileWorld world;
    const std::string app = world.bundle("Shared");
    world.developerSigned(app, "com.example.shared", "SHARED0001");
    // Every thread waits here until all are ready, so the lookups run at the same moment.
    std::barrier start(threadCount);
    std::vector<UUID> found(threadCount);
    std::atomic<int> failures{0};
    onThreads(threadCount, [&](int i) {
        start.arrive_and_wait();
        // Failures are counted rather than rethrown, since an escaping exception would end the
        // process.
        try {
            // Half find the identity directly, half through the bundle.
            found[i] = i % 2 ? world.profiles
                                   ->findOrCreate(IdentityTier::teamID, "SHARED0001", "Shared", app, std::nullopt, true)
                                   .id
                             : world.profiles->ensureProfile(app).id;
        } catch (const std::exception&) {
            ++failures;
        }
    });
    EXPECT_EQ(failures, 0);
    // A single distinct UUID means both ways of looking up the profile returned the same profile.
    EXPECT_EQ(std::set<UUID>(found.begin(), found.end()).size(), 1u);
    auto db = world.database.connection();
    // Only one profile row exists for the identity, however many threads raced to create it.
    EXPECT_EQ(countRows(db, "application_profiles", "identity_value = 'SHARED0001'"), 1);
}

TEST(DomainStoreConcurrencyTests, EventsFromManyThreadsAreWrittenOnceEach) {
    FileDatabase database;
    auto activity = std::make_shared<ActivityRepository>(database.manager);
    auto batcher = std::make_shared<ActivityPersistenceBatcher>(activity, nullptr, nullptr);
    constexpr int perThread = 500;
    std::atomic<bool> producing{true};
    // Flushes over and over while the producers enqueue, so enqueues and flushes overlap.
    std::thread flusher([&] {
        while (producing) batcher->flush();
    });
    onThreads(threadCount, [&](int i) {
        // Steps of 10, so each thread enqueues 50 batches of 10 events, 500 in all.
        for (int n = 0; n < perThread; n += 10) {
            std::vector<ActivityEvent> events;
            for (int k = 0; k < 10; ++k) {
                // Thread i uses seconds 1e9 + i × 500 through 1e9 + i × 500 + 499, so no two
                // events share a timestamp.
                events.push_back(makeEvent({.processPath = "/usr/bin/tool" + std::to_string(i),
                                            .unixSeconds = 1e9 + i * perThread + n + k}));
            }
            batcher->enqueue(std::move(events));
        }
    });
    // Set only after onThreads has joined every producer.
    producing = false;
    flusher.join();
    // Writes the batches enqueued after the flusher's last pass.
    batcher->flush();
    // 8 × 500 = 4000 events, each written once.
    EXPECT_EQ(activity->count(std::nullopt), threadCount * perThread);
    auto db = database.connection();
    // One process identity per path, tool0 to tool7: 8 rows.
    EXPECT_EQ(countRows(db, "process_identities"), threadCount);
}

TEST(DomainStoreConcurrencyTests, AWriteThatFailsKeepsItsBatchAheadOfEventsThatArrivedMeanwhile) {
    FileDatabase database;
    auto activity = std::make_shared<ActivityRepository>(database.manager);
    auto batcher = std::make_shared<ActivityPersistenceBatcher>(activity, nullptr, nullptr);
    const auto failed = makeEvent({.unixSeconds = 1});
    const auto meanwhile = makeEvent({.unixSeconds = 2});
    batcher->enqueue({failed});

    // Another connection holds the write lock, so the flush waits for it.
    auto blocker = database.connection();
    // Takes the write lock on a second connection, so the flush below blocks in its write.
    blocker.exec("BEGIN IMMEDIATE");
    // Keeps the flush's exception so it can be rethrown and checked on the main thread.
    std::exception_ptr flushError;
    std::thread flushing([&] {
        try {
            batcher->flush();
        } catch (...) {
            flushError = std::current_exception();
        }
    });
    while (batcher->flushingCount() == 0) std::this_thread::yield();
    // Enqueued while the first batch is being flushed.
    batcher->enqueue({meanwhile});
    // The write the flush is waiting for will be refused.
    blocker.exec("CREATE TRIGGER refuse_all BEFORE INSERT ON activity_events "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Releasing the lock lets the flush go on, and its insert now hits the trigger and aborts.
    blocker.exec("COMMIT");
    flushing.join();
    ASSERT_TRUE(flushError);
    EXPECT_THROW(std::rethrow_exception(flushError), DatabaseError);
    // The failed event went back to the pending queue next to the one that arrived meanwhile: 2
    // pending.
    EXPECT_EQ(batcher->pendingCount(), 2u);
    // Nothing is left counted as flushing after the failure.
    EXPECT_EQ(batcher->flushingCount(), 0u);

    // With the trigger gone, the next flush can write both events.
    blocker.exec("DROP TRIGGER refuse_all");
    batcher->flush();
    const auto stored = activity->query(std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(stored.size(), 2u);
    // The expected order puts the event with the later timestamp first and the one from the failed
    // flush second.
    EXPECT_EQ(stored[0].id, meanwhile.id);
    EXPECT_EQ(stored[1].id, failed.id);
}

// A reader's store during a periodic flush waits for that flush, then
// writes what arrived meanwhile: it returns with both batches stored.
TEST(DomainStoreConcurrencyTests, StoringWhatWasAcceptedWaitsForTheFlushAtWorkThenWritesTheRest) {
    FileDatabase database;
    auto activity = std::make_shared<ActivityRepository>(database.manager);
    auto batcher = std::make_shared<ActivityPersistenceBatcher>(activity, nullptr, nullptr);
    const auto flushed = makeEvent({.unixSeconds = 1});
    const auto meanwhile = makeEvent({.unixSeconds = 2});
    batcher->enqueue({flushed});

    // Another connection holds the write lock, so the flush waits for it.
    auto blocker = database.connection();
    blocker.exec("BEGIN IMMEDIATE");
    // Blocks in its write behind the connection holding the lock.
    std::thread flushing([&] { batcher->flush(); });
    while (batcher->flushingCount() == 0) std::this_thread::yield();
    batcher->enqueue({meanwhile});
    // Called while the flush is at work, so it has to wait for that flush before writing the rest.
    std::thread reading([&] { batcher->storeAccepted(); });
    // Time for the reader to reach its wait; what is checked below holds
    // however the threads run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Releasing the lock lets the flush finish and then the reader's store proceed.
    blocker.exec("COMMIT");
    reading.join();
    // After storeAccepted returns, both the flushed event and the one that arrived meanwhile are
    // stored.
    EXPECT_EQ(activity->count(std::nullopt), 2);
    // The reader's store left nothing pending.
    EXPECT_EQ(batcher->pendingCount(), 0u);
    flushing.join();
    // The periodic flush has ended, so nothing is counted as flushing.
    EXPECT_EQ(batcher->flushingCount(), 0u);
}

TEST(DomainStoreConcurrencyTests, ObservationsDuringFlushesAreCountedExactly) {
    ProfileWorld world;
    auto batcher = std::make_shared<ObservedAppBatcher>(world.profiles, world.database.manager);
    constexpr int perThread = 400;
    std::atomic<bool> producing{true};
    // Flushes over and over while observations arrive, so recording and flushing overlap.
    std::thread flusher([&] {
        while (producing) batcher->flush();
    });
    onThreads(threadCount, [&](int i) {
        for (int n = 0; n < perThread; ++n) {
            // Only four distinct paths, so all threads record onto the same four profiles.
            const std::string tool = "/usr/bin/tool" + std::to_string(n % 4);
            // n % 3 == 0 is a deny, every other n an allow; each observation has its own
            // timestamp.
            batcher->recordObservation(IdentityTier::path, tool, n % 3 ? Decision::allow() : Decision::deny(),
                                       Date::fromUnix(1e9 + i * perThread + n), tool, std::nullopt);
        }
    });
    producing = false;
    flusher.join();
    batcher->flush();
    std::int64_t total = 0;
    // The sum of totalEventCount over all profiles must equal the 8 × 400 = 3200 observations
    // recorded.
    for (const auto& profile : world.profiles->fetchAll()) total += profile.totalEventCount;
    EXPECT_EQ(total, threadCount * perThread);
    auto db = world.database.connection();
    // Exactly one path-tier profile per tool path: 4 rows.
    EXPECT_EQ(countRows(db, "application_profiles", "identity_tier = 'path' AND identity_value LIKE '/usr/bin/tool%'"),
              4);
}
