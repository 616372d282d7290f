// Readers, a writer, checkpoints and statistics flushes on one real WAL
// file from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

#include "daemon/database/StatsBatcher.hpp"
#include "daemon/database/StatsRepository.hpp"
#include "daemon/DatabaseTestSupport.hpp"

using namespace pellmark;
using pellmark::testsupport::countRows;

namespace {

// The first failure seen on any thread.
class Failures {
public:
    // Runs body and catches any std::exception from it; only the first message from any thread is
    // kept, and later ones are dropped. Exceptions not derived from std::exception are not caught
    // here.
    template <class Body>
    void run(Body body) {
        try {
            body();
        } catch (const std::exception& error) {
            std::lock_guard lock(mutex_);
            if (first_.empty()) first_ = error.what();
        }
    }
    std::string first() const {
        std::lock_guard lock(mutex_);
        return first_;
    }

private:
    // Mutable so that the const first() can still lock it.
    mutable std::mutex mutex_;
    std::string first_;
};

} // namespace

TEST(DatabaseConcurrencyTests, ReadersAndAWriterNeverMeetBusyErrors) {
    testsupport::TemporaryDirectory folder;
    auto manager = testsupport::openDatabase(folder.file("pellmark.db"));
    // 60 writes of 10 rows each, so the table should end with 600 rows.
    constexpr int writes = 60;
    constexpr int rowsPerWrite = 10;
    std::atomic<bool> writing{true};
    Failures failures;

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        failures.run([&] {
            for (int i = 0; i < writes; ++i) {
                manager->write([&](SQLite::Database& db) { testsupport::insertActivities(db, rowsPerWrite, 1, i * 100); });
                // Checkpoints run while the readers keep reading.
                if (i % 10 == 9) manager->checkpointWAL(DatabaseManager::WALCheckpointMode::passive);
            }
        });
        // Set after failures.run returns, even when the writer threw, so the readers leave their
        // loops; without it a failed writer would leave them spinning and the joins would hang.
        writing = false;
    });
    for (int reader = 0; reader < 4; ++reader) {
        threads.emplace_back([&] {
            failures.run([&] {
                std::int64_t last = 0;
                while (writing) {
                    // Both counts come from one read call, so equal counts show that the call saw
                    // a single snapshot.
                    const auto [first, second] = manager->read([](SQLite::Database& db) {
                        return std::pair(countRows(db, "activity_events"), countRows(db, "activity_events"));
                    });
                    // One snapshot per read, whole transactions only, never
                    // going back.
                    if (first != second || first % rowsPerWrite != 0 || first < last) {
                        // Caught by failures.run, which records the message and ends this reader.
                        throw std::runtime_error("inconsistent read: " + std::to_string(first) + " then " +
                                                 std::to_string(second) + " after " + std::to_string(last));
                    }
                    // Kept so the next read can check that the count never goes back.
                    last = first;
                }
            });
        });
    }
    for (auto& thread : threads) thread.join();

    // An empty string means no thread recorded a failure.
    EXPECT_EQ(failures.first(), "");
    // 60 × 10 = 600: each write was committed exactly once.
    EXPECT_EQ(manager->read([](SQLite::Database& db) { return countRows(db, "activity_events"); }),
              writes * rowsPerWrite);
}

TEST(DatabaseConcurrencyTests, StatisticsRecordedWhileFlushingAreWrittenOnce) {
    testsupport::TemporaryDirectory folder;
    auto manager = testsupport::openDatabase(folder.file("pellmark.db"));
    auto batcher = std::make_shared<StatsBatcher>();
    constexpr int recorders = 4;
    constexpr int eventsEach = 2000;
    // Counts the recorders still running; the flushers loop until it reaches zero.
    std::atomic<int> running{recorders};
    Failures failures;

    std::vector<std::thread> threads;
    for (int t = 0; t < recorders; ++t) {
        // Recorders are not wrapped in failures.run, so a throw here would end the process rather
        // than fail the test.
        threads.emplace_back([&, t] {
            for (int i = 0; i < eventsEach; ++i) {
                // Three days (0, 86400 and 172800) times five tool paths; (i + t) % 5 shifts the
                // paths per thread so that threads record onto the same keys.
                const StatsKey key{86400 * (i % 3), "/usr/bin/tool" + std::to_string((i + t) % 5), "AUTH_OPEN"};
                // Odd i is a deny and even i a deferred allow, so each thread records 1000 denies,
                // 4000 in all.
                batcher->record(key, i % 2 ? Decision::deny() : Decision::deferred(ImmediateAction::allow), 1);
            }
            // Decremented only after this thread's last record, so every record happens before the
            // flushers can stop.
            --running;
        });
    }
    for (int flusher = 0; flusher < 2; ++flusher) {
        threads.emplace_back([&] {
            failures.run([&] {
                while (running > 0) batcher->flush(*manager);
            });
        });
    }
    for (auto& thread : threads) thread.join();
    // Writes whatever was recorded after the flushers' last pass.
    batcher->flush(*manager);

    EXPECT_EQ(failures.first(), "");
    StatsRepository repository(manager);
    // 4 × 2000 = 8000: no event lost or written twice.
    EXPECT_EQ(repository.summary(std::nullopt), recorders * eventsEach);
    ActivityFilter denied;
    denied.includeDecisions = std::unordered_set<Decision>{Decision::deny()};
    // Half of the 8000 events are denies: 4000.
    EXPECT_EQ(repository.summary(denied), recorders * eventsEach / 2);
}

TEST(DatabaseConcurrencyTests, FlushDuringAFlushReturnsAtOnce) {
    testsupport::TemporaryDirectory folder;
    auto manager = testsupport::openDatabase(folder.file("pellmark.db"));
    auto batcher = std::make_shared<StatsBatcher>();
    const StatsKey key{0, "/usr/bin/ssh", "AUTH_OPEN"};

    // Another write holds the writer, so the first flush waits inside its
    // write with its batch taken out of the pending counts.
    std::latch writerHeld(1);
    std::latch release(1);
    // Holds the writer inside its write until release is counted down.
    std::thread holder([&] {
        manager->write([&](SQLite::Database&) {
            writerHeld.count_down();
            release.wait();
        });
    });
    // Waiting here makes sure the writer is taken before the first flush starts.
    writerHeld.wait();
    batcher->record(key, Decision::allow(), 1);
    // This flush takes the allow out of the pending counts and then blocks in its write behind the
    // holder.
    std::thread flusher([&] { batcher->flush(*manager); });
    while (batcher->pendingCount() != 0) std::this_thread::yield();

    // Recorded while the first flush still waits, so it stays pending.
    batcher->record(key, Decision::deny(), 2);
    // Returns at once because a flush is already at work, leaving the deny pending.
    batcher->flush(*manager);
    // Only the deny recorded with a count of 2 is pending; the allow is no longer among the
    // pending counts.
    EXPECT_EQ(batcher->pendingCounts(key), (StatsCounts{2, 0, 0, 0, 0}));
    // The summary still includes the in-flight allow: the pending 2 plus the taken 1 gives the
    // total of 3.
    EXPECT_EQ(batcher->pendingSummary(0, 86400), (StatsSummary{2, 1, 0, 0, 0, 3}));

    // Lets the holder finish, so the blocked flush can write its allow.
    release.count_down();
    holder.join();
    flusher.join();
    StatsRepository repository(manager);
    // Only the first flush's allow reached the database.
    EXPECT_EQ(repository.summary(std::nullopt), 1);
    // With the allow written, the summary keeps only the pending deny: total 2.
    EXPECT_EQ(batcher->pendingSummary(0, 86400), (StatsSummary{2, 0, 0, 0, 0, 2}));
}
