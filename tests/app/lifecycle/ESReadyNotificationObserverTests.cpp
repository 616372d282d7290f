// The extension-ready observer over an in-process notification centre: one
// handler call per post, never inside the delivery, none after cancel, and
// two observations each hear every post.
#include <gtest/gtest.h>

#include "app/lifecycle/ESReadyNotificationObserver.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/notify/FakeNotificationCenter.hpp"

namespace pellmark::testing {
namespace {

TEST(ESReadyNotificationObserverTest, EachObservationHearsEachPostUntilCancelled) {
    ManualExecutor executor;
    FakeNotificationCenter notifications;
    ESReadyNotificationObserver observer(notifications, executor);
    int first = 0;
    int second = 0;
    auto firstToken = observer.observe([&] { ++first; });
    auto secondToken = observer.observe([&] { ++second; });

    notifications.post("dev.dromlex.tolvane.extension.esReady");
    EXPECT_EQ(first, 0); // asynchronously, never inside the post
    executor.runUntilIdle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    firstToken->cancel();
    notifications.post("dev.dromlex.tolvane.extension.esReady");
    notifications.post("dev.dromlex.tolvane.extension.fdaRetry");
    executor.runUntilIdle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    secondToken->cancel();
}

} // namespace
} // namespace pellmark::testing
