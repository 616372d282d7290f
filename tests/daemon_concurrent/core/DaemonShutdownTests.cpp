// The daemon's orderly stop on the daemon's own queues, served by threads
// of their own while the test thread waits in it as the main thread does:
// a signal during the start-up finds only the slots filled so far and
// flushes only what they allow, and a final write that fails does not keep
// the later ones from running. (How long it waits is a constant of the
// class, 5 s, that a test cannot shorten; its bound is not tested here.)
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "daemon/DaemonQueues.hpp"
#include "daemon/DaemonShutdown.hpp"
#include "daemon/DaemonSlots.hpp"
#include "daemon/ProfileTestSupport.hpp"
#include "daemon/database/ActivityRepository.hpp"
#include "platform/log/LogCapture.hpp"
#include "support/AsyncTestSupport.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// The stores and batchers the start-up would have put into the slots, on a
// database file of the test's own, and the daemon's queues on two threads.
class DaemonShutdownTest : public ::testing::Test {
protected:
    void fillDatabaseAndStatistics() {
        slots.databaseManager.set(world.database.manager);
        slots.statsBatcher.set(stats);
        stats->record(StatsKey{.date = 0, .processPath = "/usr/bin/cat", .eventType = "AUTH_OPEN"},
                      Decision::deny(), 1);
    }
    void fillObservedApplications() {
        slots.observedAppBatcher.set(observed);
        observed->recordObservation(IdentityTier::path, "/usr/bin/cat", Decision::deny(),
                                    Date::fromUnix(1741600000), "/usr/bin/cat", std::nullopt);
    }
    void fillPersistence() {
        slots.persistenceBatcher.set(persistence);
        persistence->enqueue({testsupport::makeEvent(), testsupport::makeEvent()});
    }
    std::int64_t rows(const std::string& table) const {
        auto db = world.database.connection();
        return testsupport::countRows(db, table);
    }

    testsupport::ProfileWorld world;
    std::shared_ptr<StatsBatcher> stats = std::make_shared<StatsBatcher>();
    std::shared_ptr<ObservedAppBatcher> observed =
        std::make_shared<ObservedAppBatcher>(world.profiles, world.database.manager);
    std::shared_ptr<ActivityPersistenceBatcher> persistence = std::make_shared<ActivityPersistenceBatcher>(
        std::make_shared<ActivityRepository>(world.database.manager), nullptr, nullptr);
    IoThreads threads;
    DaemonQueues queues{threads.loop()};
    DaemonSlots slots;
    log::LogCapture capture;
};

TEST_F(DaemonShutdownTest, ASignalDuringStartUpFlushesOnlyWhatTheFilledSlotsAllow) {
    const struct Case {
        const char* name;
        bool database;
        bool observedApplications;
        bool persistence;
        std::vector<std::string> lines;
    } cases[] = {
        {"while the database opens: nothing to flush, no wait", false, false, false,
         {"Beginning graceful shutdown...", "Daemon shutdown complete"}},
        {"after the statistics batcher: only it", true, false, false,
         {"Beginning graceful shutdown...", "StatsBatcher final flush completed", "Daemon shutdown complete"}},
        {"after the persistence batcher: all three, in order", true, true, true,
         {"Beginning graceful shutdown...", "StatsBatcher final flush completed",
          "ObservedAppBatcher final flush completed", "ActivityPersistenceBatcher final flush completed",
          "Daemon shutdown complete"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonSlots filled;
        if (c.database) {
            filled.databaseManager.set(world.database.manager);
            filled.statsBatcher.set(stats);
        }
        if (c.observedApplications) filled.observedAppBatcher.set(observed);
        if (c.persistence) filled.persistenceBatcher.set(persistence);
        capture.clear();
        DaemonShutdown(filled, queues).perform();
        EXPECT_EQ(capture.messages("daemon"), c.lines);
    }
}

TEST_F(DaemonShutdownTest, TheFinalWritesLeaveNothingPending) {
    fillDatabaseAndStatistics();
    fillObservedApplications();
    fillPersistence();
    DaemonShutdown(slots, queues).perform();
    EXPECT_EQ(rows("daily_stats"), 1);
    EXPECT_EQ(rows("activity_events"), 2);
    EXPECT_EQ(persistence->pendingCount(), 0u);
}

TEST_F(DaemonShutdownTest, AFailedStatisticsFlushStillLetsTheLaterFlushesRun) {
    fillDatabaseAndStatistics();
    fillObservedApplications();
    fillPersistence();
    {
        // The statistics' table is gone: their write fails, the others' do not.
        auto db = world.database.connection();
        db.exec("DROP TABLE daily_stats");
    }
    DaemonShutdown(slots, queues).perform();

    const auto lines = capture.messages("daemon");
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1].rfind("StatsBatcher final flush failed: ", 0), 0u) << lines[1];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"ObservedAppBatcher final flush completed",
                                        "ActivityPersistenceBatcher final flush completed",
                                        "Daemon shutdown complete"}));
    EXPECT_EQ(rows("activity_events"), 2);
}

TEST_F(DaemonShutdownTest, ItCancelsThePeriodicWorkOfTheFilledSlots) {
    std::stop_source statsTask;
    std::stop_source maintenanceTask;
    slots.statsFlushTask.set(statsTask);
    slots.maintenanceTask.set(maintenanceTask);
    DaemonShutdown(slots, queues).perform();
    EXPECT_TRUE(statsTask.stop_requested());
    EXPECT_TRUE(maintenanceTask.stop_requested());
}

} // namespace
