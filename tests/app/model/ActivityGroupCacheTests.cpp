/*
 * Tests the cache that files activity events into one group per process path and keeps the groups
 * ordered newest first. rebuild fills it from scratch, applyLiveBatch and appendOlderPage add
 * events, and evict drops them by id. Each of the three returns the new group list with a diff of
 * removed and inserted row indexes. Most cases start from sevenRows and compare the resulting
 * paths against an expected order.
 */
#include <gtest/gtest.h>

#include "app/activity/ActivityGroupCache.hpp"
#include "app/model/ActivityEventFactory.hpp"

using namespace pellmark;
using pellmark::apptest::makeEvent;

namespace {

// Reduces a group list to its process paths, so a whole row order can be checked with one
// comparison.
std::vector<std::string> pathsOf(const GroupList& groups) {
    std::vector<std::string> paths;
    for (const auto& group : groups) paths.push_back(group->processPath());
    return paths;
}

// Seven processes, /p0 newest down to /p6 oldest.
ActivityGroupCache sevenRows() {
    ActivityGroupCache cache;
    std::vector<ActivityEvent> events;
    // Timestamps are 100 - i, so /p0 is at 100 and /p6 at 94, each with one event on the same
    // target.
    for (int i = 0; i < 7; ++i) events.push_back(makeEvent("/p" + std::to_string(i), "/t", 100 - i));
    cache.rebuild(events);
    return cache;
}

TEST(ActivityGroupCacheTest, EmptyBatchAndPageChangeNothing) {
    auto cache = sevenRows();
    const auto before = pathsOf(cache.sortedGroups());
    EXPECT_TRUE(cache.applyLiveBatch({}).diff.isEmpty());
    EXPECT_TRUE(cache.appendOlderPage({}).diff.isEmpty());
    EXPECT_EQ(pathsOf(cache.sortedGroups()), before);
}

TEST(ActivityGroupCacheTest, BatchTouchingRowFiveAndANewProcessMovesBothToTheTop) {
    auto cache = sevenRows();
    // /p5 leaves its old row 5, and /new at 201 sits above /p5 at 200, so the diff holds one
    // removal and insertions at rows 0 and 1.
    const auto change = cache.applyLiveBatch({makeEvent("/p5", "/t", 200), makeEvent("/new", "/t", 201)});
    EXPECT_EQ(change.diff.removals, (std::set<int>{5}));
    EXPECT_EQ(change.diff.insertions, (std::set<int>{0, 1}));
    EXPECT_EQ(pathsOf(change.groups),
              (std::vector<std::string>{"/new", "/p5", "/p0", "/p1", "/p2", "/p3", "/p4", "/p6"}));
}

TEST(ActivityGroupCacheTest, BatchWhoseGroupsAlreadyLeadGivesNoDifference) {
    auto cache = sevenRows();
    // Kept to show that the group object is updated in place: its count of 2 is the rebuilt event
    // plus the batch event.
    const auto first = cache.group("/p0");
    const auto change = cache.applyLiveBatch({makeEvent("/p0", "/t", 300)});
    EXPECT_TRUE(change.diff.isEmpty());
    EXPECT_EQ(cache.group("/p0"), first);
    EXPECT_EQ(first->eventCount(), 2);
}

TEST(ActivityGroupCacheTest, AnOldLiveEventStillMovesItsGroupToTheTop) {
    auto cache = sevenRows();
    // At time 1 this event is older than every row, yet a live batch still puts its group first.
    const auto change = cache.applyLiveBatch({makeEvent("/p3", "/t", 1)});
    EXPECT_EQ(change.groups.front()->processPath(), "/p3");
    EXPECT_EQ(change.diff.removals, (std::set<int>{3}));
}

TEST(ActivityGroupCacheTest, OlderPageInsertsNewGroupsInOrderAndLeavesOldRows) {
    auto cache = sevenRows();
    // /p2's old event joins its group without moving it, /b at 97.5 lands between /p2 at 98 and
    // /p3 at 97, and /a at 96.5 lands between /p3 at 97 and /p4 at 96.
    const auto change = cache.appendOlderPage(
        {makeEvent("/p2", "/old", 10), makeEvent("/a", "/t", 96.5), makeEvent("/b", "/t", 97.5)});
    EXPECT_EQ(pathsOf(change.groups),
              (std::vector<std::string>{"/p0", "/p1", "/p2", "/b", "/p3", "/a", "/p4", "/p5", "/p6"}));
    EXPECT_EQ(change.diff.insertions, (std::set<int>{3, 5}));
    EXPECT_TRUE(change.diff.removals.empty());
}

TEST(ActivityGroupCacheTest, OrderTiesGoByPathAndGroupsWithoutTimeGoLast) {
    ActivityGroupCache cache;
    // /a and /b tie at 5 and go by path, while /A at 1 goes last: time is compared before the
    // path.
    cache.rebuild({makeEvent("/b", "/t", 5), makeEvent("/a", "/t", 5), makeEvent("/A", "/t", 1)});
    EXPECT_EQ(pathsOf(cache.sortedGroups()), (std::vector<std::string>{"/a", "/b", "/A"}));
    const ProcessActivityGroup empty("/0", {});
    EXPECT_TRUE(ActivityGroupCache::comesBefore(*cache.group("/A"), empty));
}

TEST(ActivityGroupCacheTest, RebuildKeepsGroupObjectsOfPathsThatStayAndDropsTheRest) {
    auto cache = sevenRows();
    const auto kept = cache.group("/p1");
    // The group object for a path that stays is reused, and the six other groups are dropped.
    cache.rebuild({makeEvent("/p1", "/t", 1)});
    EXPECT_EQ(cache.group("/p1"), kept);
    EXPECT_EQ(cache.groupCount(), 1u);
    cache.rebuild({});
    EXPECT_TRUE(cache.sortedGroups().empty());
}

TEST(ActivityGroupCacheTest, TheSameEventTwiceIsFiledTwice) {
    ActivityGroupCache cache;
    const auto event = makeEvent("/p", "/t", 1);
    // Events are not told apart by id, so the same event filed twice counts twice.
    cache.applyLiveBatch({event});
    cache.applyLiveBatch({event});
    EXPECT_EQ(cache.eventCount(), 2u);
}

TEST(ActivityGroupCacheTest, EvictionDropsEventsAndRemovesEmptiedRows) {
    auto cache = sevenRows();
    // Moving /p4 to the top leaves the order /p4, /p0, /p1, /p2, so /p2 is at row 3 when its only
    // event is evicted, and 7 + 1 - 1 = 7 events remain.
    const auto gone = cache.group("/p2")->events().front().id;
    cache.applyLiveBatch({makeEvent("/p4", "/t", 500)});
    const auto change = cache.evict({gone});
    EXPECT_EQ(change.diff.removals, (std::set<int>{3}));
    EXPECT_TRUE(change.diff.insertions.empty());
    EXPECT_EQ(cache.group("/p2"), nullptr);
    EXPECT_EQ(cache.eventCount(), 7u);
}

} // namespace
