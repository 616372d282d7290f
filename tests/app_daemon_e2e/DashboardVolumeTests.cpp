// A busy machine: 150,000 events streamed to a loaded dashboard leave the
// daemon holding them all and the view model no more than its retention
// cap, in the retained events, the groups and the ids it checks against.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_daemon_e2e/DashboardE2EFixture.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;

// Its own ctest entry (tests/CMakeLists.txt): it runs beside the others.
class DashboardVolumeE2ETest : public DashboardE2ETest {};

TEST_F(DashboardVolumeE2ETest, AHundredAndFiftyThousandStreamedEventsLeaveTheRetentionCapHeld) {
    // Batches of a thousand: the peer keeps four unanswered and each waits
    // for a write, so bigger ones add no speed, only larger buffers to copy.
    constexpr int batchEvents = 1000;
    constexpr int batches = 150;
    constexpr std::int64_t streamed = std::int64_t{batchEvents} * batches;
    constexpr auto cap = static_cast<std::int64_t>(DashboardViewModel::retentionCap);
    static_assert(streamed > cap + batchEvents);

    ASSERT_TRUE(startDaemon());
    createModel(makeConnection());
    onMain([&] { model->loadInitialData(); });
    ASSERT_TRUE(daemon_->waitForLog("subscribeToActivity: subscribed"));
    ASSERT_TRUE(eventuallyOnMain([&] { return model->isInitialLoadComplete(); }));

    ASSERT_TRUE(sendActivity({"/e2e/volume", std::to_string(batchEvents), std::to_string(batches)}));
    // The stream delivers batches in order: once the last event is held,
    // every earlier one has been merged (or pushed out by the cap).
    const std::string last =
        "/e2e/volume/batch-" + std::to_string(batches - 1) + "/event-" + std::to_string(batchEvents - 1);
    ASSERT_TRUE(eventuallyOnMain([&] {
        const auto group = model->groupCache().group("/usr/bin/cat");
        if (!group) return false;
        // The last batch is the newest: look among as many newest events.
        const auto& events = group->events();
        const auto newest = events.begin() + std::min<std::ptrdiff_t>(batchEvents, std::ssize(events));
        return std::any_of(events.begin(), newest, [&](const ActivityEvent& e) { return e.targetPath == last; });
    }));
    EXPECT_EQ(storedCount(), streamed);
    EXPECT_EQ(retained(), cap);
    EXPECT_TRUE(holdsEachStoredEventOnce(cap));
}

} // namespace
} // namespace pellmark::testing
