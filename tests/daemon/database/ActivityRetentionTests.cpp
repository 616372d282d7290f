/*
 * Checks the activity store's retention by age and by count on rows written straight into the
 * table with a chosen second and decision code. store() bypasses the repository, and remaining()
 * reads each row back as "seconds/code", so expectations stay short. These tests show deleteEvents
 * dropping only rows strictly older than the cutoff. They show pruneEvents(count, reserve) keeping
 * the newest count rows, ties at the boundary included, plus the newest reserve rows of each of
 * codes 2, 3 and 4.
 */
#include <gtest/gtest.h>

#include "daemon/database/ActivityRepository.hpp"
#include "daemon/DatabaseTestSupport.hpp"

using namespace pellmark;
using pellmark::testsupport::countRows;
using pellmark::testsupport::insertActivity;

namespace {

class ActivityRetentionTests : public ::testing::Test {
protected:
    std::shared_ptr<DatabaseManager> manager = std::make_shared<DatabaseManager>();
    ActivityRepository activity{manager};

    // One event per (second, decision code).
    void store(std::initializer_list<std::pair<double, int>> events) {
        manager->write([&](SQLite::Database& db) {
            for (const auto& [second, code] : events) insertActivity(db, Date::fromUnix(second), code);
        });
    }

    std::vector<std::string> remaining() {
        return manager->read([](SQLite::Database& db) {
            std::vector<std::string> rows;
            SQLite::Statement select(db, "SELECT timestamp, decision FROM activity_events ORDER BY timestamp, decision");
            while (select.executeStep()) {
                // Characters 17 and 18 of the stored timestamp text are its seconds, so second 2
                // reads as "02"; this holds for the seconds under 60 used here.
                rows.push_back(select.getColumn(0).getString().substr(17, 2) + "/" + select.getColumn(1).getString());
            }
            return rows;
        });
    }
};

} // namespace

TEST_F(ActivityRetentionTests, DeleteByAgeKeepsTheBoundary) {
    store({{1, 1}, {2, 2}, {3, 3}});
    EXPECT_EQ(activity.deleteEvents(Date::fromUnix(2)), 1);
    EXPECT_EQ(remaining(), (std::vector<std::string>{"02/2", "03/3"}));
}

TEST_F(ActivityRetentionTests, PruneToACount) {
    store({{1, 1}, {2, 1}, {2, 1}, {2, 1}, {3, 1}});
    EXPECT_EQ(activity.pruneEvents(10, 100), 0);
    // The third-newest time is second 2, and all three rows at second 2 stay with the one at
    // second 3, so only second 1 goes.
    EXPECT_EQ(activity.pruneEvents(3, 0), 1);
    EXPECT_EQ(remaining(), (std::vector<std::string>{"02/1", "02/1", "02/1", "03/1"}));
    EXPECT_EQ(activity.pruneEvents(0, 100), 4);
    EXPECT_TRUE(remaining().empty());
}

TEST_F(ActivityRetentionTests, ReserveKeepsTheNewestDeniedAndDeferred) {
    // Oldest first: two of each reserved decision and allowed events, then
    // three newer allowed events.
    store({{1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 3}, {6, 3}, {7, 1}, {8, 1}, {10, 1}, {11, 1}, {12, 1}});
    // Count 3 keeps seconds 10 to 12. Reserve 1 keeps the newest row of each reserved code: 2 at
    // second 2, 4 at 4 and 3 at 6. The other five rows go.
    EXPECT_EQ(activity.pruneEvents(3, 1), 5);
    EXPECT_EQ(remaining(), (std::vector<std::string>{"02/2", "04/4", "06/3", "10/1", "11/1", "12/1"}));
}

TEST_F(ActivityRetentionTests, AHundredDeniedEventsSurviveACountPrune) {
    manager->write([](SQLite::Database& db) {
        testsupport::insertActivities(db, 150, 2, 0);
        testsupport::insertActivities(db, 50, 1, 1000);
        testsupport::insertActivities(db, 10, 1, 2000);
    });
    // 210 rows: the count keeps the 10 newest allowed, the reserve keeps 100 denied, so the 50
    // oldest denied and the 50 older allowed rows go.
    EXPECT_EQ(activity.pruneEvents(10, 100), 100);
    manager->read([](SQLite::Database& db) {
        EXPECT_EQ(countRows(db, "activity_events", "decision = 2"), 100);
        EXPECT_EQ(countRows(db, "activity_events", "decision = 2 AND timestamp < '1970-01-01 00:00:50'"), 0);
        EXPECT_EQ(countRows(db, "activity_events", "decision = 1"), 10);
    });
}
