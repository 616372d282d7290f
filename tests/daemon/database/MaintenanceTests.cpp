/*
 * Tests the database maintenance scheduler against a real database file in a temporary directory.
 * Each test stores activity rows at chosen ages, runs a whole cycle or a single step (size prune,
 * checkpoint, vacuum), then checks the rows that remain and the text of the "maintenance" log
 * messages. The fixture builds the manager first, then the settings repository and scheduler on
 * top of it, with a clock that always returns `now`, so ages are measured from the same instant
 * the rows are stamped with. Tests call `capture.clear()` before a step when only that step's
 * messages should be compared.
 */
#include <gtest/gtest.h>

#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "daemon/database/ActivityRepository.hpp"
#include "daemon/database/DatabaseMaintenanceScheduler.hpp"
#include "daemon/database/SettingsRepository.hpp"
#include "platform/log/LogCapture.hpp"
#include "daemon/DatabaseTestSupport.hpp"

using namespace pellmark;
using pellmark::testsupport::countRows;
using Trigger = DatabaseMaintenanceScheduler::MaintenanceTrigger;

namespace {

// Fixed current time in Unix seconds. It is both the scheduler's clock and the base for stored
// timestamps, so an event stored 8 days back is exactly 8 days old to the scheduler.
constexpr double now = 1741600000;
// Seconds per day; `daysAgo * dayLength` is the offset subtracted from `now`.
constexpr double dayLength = 86400;

class MaintenanceTests : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder;
    // Members initialise in declaration order, so the folder exists before its file path is taken,
    // and the manager exists before the settings repository and scheduler that share it.
    std::shared_ptr<DatabaseManager> manager = testsupport::openDatabase(folder.file("pellmark.db"));
    std::shared_ptr<SettingsRepository> settings = std::make_shared<SettingsRepository>(manager);
    // The clock lambda ignores real time, so every age cutoff the scheduler computes is relative
    // to `now`.
    std::shared_ptr<DatabaseMaintenanceScheduler> scheduler = std::make_shared<DatabaseMaintenanceScheduler>(
        std::make_shared<ActivityRepository>(manager), settings, manager, [] { return Date::fromUnix(now); });
    log::LogCapture capture;

    // `count` allowed events one second apart, starting `daysAgo` days back.
    void storeEvents(int count, double daysAgo, int decisionCode = 1) {
        manager->write([&](SQLite::Database& db) {
            // The start timestamp is truncated to whole seconds. For example, `daysAgo` 8 gives
            // `now - 691200`, and the later events follow one second apart.
            testsupport::insertActivities(db, count, decisionCode, static_cast<std::int64_t>(now - daysAgo * dayLength));
        });
    }

    std::int64_t events(const std::string& where = "") {
        // The condition is passed to `countRows` as a filter, for example "decision = 1"; called
        // without one, it counts every row.
        return manager->read([&](SQLite::Database& db) { return countRows(db, "activity_events", where); });
    }

    std::vector<std::string> logged() {
        auto messages = capture.messages("maintenance");
        // Timings vary; keep the text before them.
        for (auto& message : messages) message = message.substr(0, message.find(" elapsedMs="));
        return messages;
    }
};

} // namespace

// With the three limits removed, the defaults apply. The 3 events 8 days old fall past the 7-day
// default and are pruned, the 2 events 6 days old stay, and the age prune is the first message
// logged.
TEST_F(MaintenanceTests, DefaultsWhenSettingsAreAbsent) {
    for (auto key : {SettingKey::maxEventAgeDays, SettingKey::maxEvents, SettingKey::maxDatabaseSizeMB}) {
        settings->remove(key);
    }
    storeEvents(3, 8);
    storeEvents(2, 6);
    scheduler->runCycle(Trigger::periodic);
    EXPECT_EQ(events(), 2);
    EXPECT_EQ(logged().front(), "Pruned 3 events older than 7 days");
}

TEST_F(MaintenanceTests, SettingsSteerTheCycle) {
    // An age of 0 prunes nothing by age: all six events survive that step. The count limit then
    // removes the two oldest, which the message reports as the first one logged.
    settings->set(SettingKey::maxEventAgeDays, 0);
    settings->set(SettingKey::maxEvents, 4);
    storeEvents(3, 30);
    storeEvents(3, 1);
    // Of the 4 events left, one is 30 days old and three are 1 day old, which the second cycle
    // below depends on.
    scheduler->runCycle(Trigger::periodic);
    EXPECT_EQ(events(), 4);
    EXPECT_EQ(logged().front(), "Pruned 2 events exceeding 4 limit");

    // A value of another type counts as absent: the default of 7 days.
    settings->set(SettingKey::maxEventAgeDays, std::string("7"));
    // Cleared so that `front()` is the second cycle's first message, not the first cycle's.
    capture.clear();
    // With the string value ignored, the 7-day default prunes the one 30-day-old survivor, leaving
    // 3.
    scheduler->runCycle(Trigger::periodic);
    EXPECT_EQ(events(), 3);
    EXPECT_EQ(logged().front(), "Pruned 1 events older than 7 days");
}

TEST_F(MaintenanceTests, EmergencyPruneWhenTheFilesAreTooLarge) {
    // A limit of 0 MB is exceeded by any file, so every cycle takes the emergency path and prunes
    // down to the `maxEvents` value of 1.
    settings->set(SettingKey::maxDatabaseSizeMB, 0);
    settings->set(SettingKey::maxEvents, 1);
    // Five events with decision code 1 stored 1 day back, and three with code 2 stored 2 days
    // back, so the code-2 rows are the older ones.
    storeEvents(5, 1, 1);
    storeEvents(3, 2, 2);
    // Two cycles check that the emergency prune is logged again on a second run, because the file
    // still exceeds a zero limit after pruning.
    for (int cycle = 0; cycle < 2; ++cycle) {
        capture.clear();
        scheduler->runCycle(Trigger::periodic);
        const auto messages = logged();
        ASSERT_GE(messages.size(), 1u);
        EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                               [](const std::string& m) {
                                   // `rfind` from position 0 can only match at the start, so this
                                   // is a prefix test and any text after the prefix is ignored.
                                   return m.rfind("Database 0MB exceeds 0MB limit, emergency prune to 1", 0) == 0;
                               }),
                  messages.end());
    }
    // The newest event and the reserve of denied events stay.
    EXPECT_EQ(events("decision = 1"), 1);
    // All three code-2 rows survive although they are older, while the code-1 rows are cut to one.
    EXPECT_EQ(events("decision = 2"), 3);
}

TEST_F(MaintenanceTests, SizeLimitIsInclusiveAndOverflowMeansNoLimit) {
    settings->set(SettingKey::maxEvents, 1);
    storeEvents(3, 1);
    // Size of the database in bytes, dereferenced directly; the test relies on it being present.
    const std::int64_t size = *manager->databaseSizeBytes();
    // The limit is whole MiB: a file of exactly the limit stays; the
    // smallest limit below the size prunes.
    scheduler->pruneBySize(size / 1048576 + 1, 1);
    // A limit this large cannot be converted to bytes within int64 (multiplying by 1048576
    // overflows), and it is treated as no limit.
    scheduler->pruneBySize(std::numeric_limits<std::int64_t>::max() / 2, 1);
    EXPECT_EQ(events(), 3);
    // Neither call pruned anything, and neither logged anything.
    EXPECT_TRUE(logged().empty());
    // The floor of the size in MiB, for example 4 MiB (4,194,304 bytes) for the 5,000,000-byte
    // file, is below the size, so events are pruned to the keep count of 1.
    scheduler->pruneBySize(size / 1048576, 1);
    EXPECT_EQ(events(), 1);
}

TEST_F(MaintenanceTests, CheckpointLogs) {
    // An empty log: a periodic checkpoint has nothing to say.
    manager->checkpointWAL(DatabaseManager::WALCheckpointMode::truncate);
    const auto quiet = scheduler->checkpoint(Trigger::periodic);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(logged().empty());

    storeEvents(50, 1);
    // With no reader holding a snapshot, a passive checkpoint copies every frame: `checkpointed`
    // equals `walFrames` and `remaining` is 0.
    const auto full = scheduler->checkpoint(Trigger::periodic);
    ASSERT_TRUE(full);
    EXPECT_EQ(logged(), std::vector<std::string>{"WAL checkpoint periodic mode=passive walFrames=" +
                                                 std::to_string(full->walFrameCount) + " checkpointed=" +
                                                 std::to_string(full->walFrameCount) + " remaining=0"});

    // A reader that keeps its snapshot holds the log back.
    capture.clear();
    // A separate read-only connection opened directly on the file, not through the manager.
    SQLite::Database reader(folder.file("pellmark.db"), SQLite::OPEN_READONLY);
    // A deferred BEGIN takes no snapshot by itself; the read on the next line starts it, and it
    // then pins the WAL frames that follow.
    reader.exec("BEGIN");
    countRows(reader, "activity_events");
    storeEvents(50, 1);
    const auto partial = scheduler->checkpoint(Trigger::periodic);
    ASSERT_TRUE(partial);
    // Frames written after the reader's snapshot cannot be copied back, so some remain.
    EXPECT_GT(partial->remainingFrameCount(), 0);
    // Exactly one message is logged, at error level, when frames are left behind.
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].level, log::LogLevel::error);
    EXPECT_NE(logged()[0].find(" remaining=" + std::to_string(partial->remainingFrameCount())), std::string::npos);
    // Ends the snapshot so that later checkpoints are no longer held back.
    reader.exec("COMMIT");

    capture.clear();
    const auto startup = scheduler->checkpoint(Trigger::startup);
    ASSERT_TRUE(startup);
    // A startup checkpoint uses truncate mode rather than passive, and the log line names that
    // mode.
    EXPECT_EQ(startup->mode, DatabaseManager::WALCheckpointMode::truncate);
    EXPECT_EQ(logged()[0].rfind("WAL checkpoint startup mode=truncate ", 0), 0u);
}

TEST_F(MaintenanceTests, VacuumWhenAFifthOfThePagesAreFree) {
    // A new database has almost no free pages, so the ratio stays under the threshold and nothing
    // is logged.
    scheduler->vacuumIfNeeded();
    EXPECT_TRUE(logged().empty());
    storeEvents(400, 1);
    // Deleting 400 rows leaves their pages on the freelist. The ratio check below is a
    // precondition the threshold test needs.
    manager->write([](SQLite::Database& db) { db.exec("DELETE FROM activity_events"); });
    const double ratio = manager->freelistRatio();
    ASSERT_GT(ratio, 0.2);
    scheduler->vacuumIfNeeded();
    // The ratio is logged as a percentage with one decimal place, for example 0.834 becomes
    // "83.4%".
    EXPECT_EQ(logged(), std::vector<std::string>{fmt::format("Freelist ratio {:.1f}%, running VACUUM", ratio * 100)});
    // After VACUUM rebuilds the file, no free pages remain.
    EXPECT_EQ(manager->freelistRatio(), 0.0);
}

TEST_F(MaintenanceTests, FailingStepsAreLoggedAndTheCycleGoesOn) {
    // With the table dropped, every prune fails. The cycle must catch each failure, log it and
    // continue.
    manager->writeWithoutTransaction("DROP TABLE activity_events");
    const auto observation = scheduler->runCycle(Trigger::periodic);
    // The checkpoint still ran and returned its observation, showing that the steps after the
    // failed prunes were reached.
    EXPECT_TRUE(observation.checkpointObservation);
    const auto messages = logged();
    ASSERT_GE(messages.size(), 2u);
    // The age prune is logged first and the count prune second, each carrying the underlying
    // SQLite error text.
    EXPECT_EQ(messages[0], "Age prune failed: Query 'write' failed: SQLite error 1: no such table: activity_events");
    EXPECT_EQ(messages[1], "Count prune failed: Query 'write' failed: SQLite error 1: no such table: activity_events");
}

TEST_F(MaintenanceTests, PeriodicCyclesUntilStoppedOrReleased) {
    settings->set(SettingKey::maxEvents, 1);
    ManualExecutor executor;
    // Cycles run on the manual executor every 900 seconds; time moves only when the test calls
    // `advance`.
    auto loop = scheduler->start(executor, std::chrono::seconds(900), std::make_shared<ContinuousSleeper>(executor));
    storeEvents(3, 1);
    // Running what is due now prunes nothing: the three events remain until the first interval has
    // passed.
    executor.runUntilIdle();
    EXPECT_EQ(events(), 3);
    executor.advance(std::chrono::seconds(900));
    // After one interval a cycle runs and cuts the rows to the `maxEvents` value of 1.
    EXPECT_EQ(events(), 1);

    storeEvents(3, 0.5);
    // Releases the fixture's only pointer to the scheduler.
    scheduler.reset();
    executor.advance(std::chrono::seconds(900));
    // The next interval prunes nothing (1 + 3 rows remain), so the loop does not keep a released
    // scheduler running.
    EXPECT_EQ(events(), 4);
    loop.request_stop();
    executor.advance(std::chrono::seconds(900));
    // After the stop request and one more interval, no delayed task is left queued on the
    // executor.
    EXPECT_EQ(executor.delayedCount(), 0u);
}
