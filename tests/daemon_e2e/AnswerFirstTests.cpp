// The kernel is answered first: the extension decides every open from the
// rules it holds and only then hands the activity on, so a daemon that
// stops answering (SIGSTOP) holds up no open, and the activity it missed
// reaches the database once it runs again, as far as the extension's
// bounded queue kept it.
#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "daemon_e2e/DaemonE2EFixture.hpp"
#include "support/AsyncTestSupport.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;

// Well below the 1000 events the extension keeps for a daemon that does
// not take them, so every one of them must arrive.
constexpr int streamFiles = 700;
constexpr auto stopPeriod = 10s;
constexpr auto intervalWhileStopped = 20ms;
// Far above what a decision takes, below the 2 s after which the
// extension's watchdog would answer for a handler that waits.
constexpr auto boundWhileStopped = 1s;

TEST_F(GuardedDaemonE2ETest, AStoppedDaemonHoldsUpNoOpenAndItsActivityArrivesOnceItRuns) {
    const std::string secret = guardedFile("secret");
    std::vector<std::string> stream;
    for (int i = 0; i < streamFiles; ++i) stream.push_back(guardedFile("stream-" + std::to_string(i)));
    database_.create();
    database_.insertDenyRule(secret);
    database_.insertAllowRule(guarded_ + "/stream-*", self_);
    ASSERT_TRUE(startDaemon());
    startExtension();
    ASSERT_TRUE(waitUntilDenied(secret));

    daemon_->stop();
    const auto stoppedAt = std::chrono::steady_clock::now();
    std::size_t opened = 0;
    std::chrono::steady_clock::duration slowest{};
    while (std::chrono::steady_clock::now() - stoppedAt < stopPeriod && opened < stream.size()) {
        const TimedOpen outcome = openTimed(stream[opened]);
        ASSERT_EQ(outcome.error, 0) << stream[opened];
        slowest = std::max(slowest, outcome.took);
        ++opened;
        std::this_thread::sleep_for(intervalWhileStopped);
    }
    // The guard went on deciding, not just letting everything through.
    EXPECT_EQ(openTimed(secret).error, EPERM);
    daemon_->signal(SIGCONT);

    RecordProperty("opensWhileStopped", static_cast<int>(opened));
    RecordProperty("slowestOpenMicroseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()));
    EXPECT_LT(slowest, boundWhileStopped);
    ASSERT_GT(opened, 0u);

    const std::string prefix = guarded_ + "/stream-";
    EXPECT_TRUE(eventually(
        [&] { return database_.activityCountUnder(prefix) == static_cast<std::int64_t>(opened); }, waitLimit, 100ms))
        << database_.activityCountUnder(prefix) << " of " << opened << " events stored";
}

} // namespace
} // namespace pellmark::testing
