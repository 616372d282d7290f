// Requests the real daemon never answers (it is stopped): each fails after
// the client's time limit with the exact time-out text, the version query
// as well, which is retried after a lost connection but never after a
// time-out; and once the daemon runs again the same connection works.
#include <gtest/gtest.h>

#include <csignal>

#include "app_daemon_e2e/AppClientFixture.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(AppClientE2ETest, UnansweredRequestsFailAfterTheTimeLimitWithItsTextAndAreNotRetried) {
    ASSERT_TRUE(startDaemon());
    const auto client = makeConnection(3s);
    ASSERT_TRUE(firstAnswer(*client));

    daemon_->stop();
    const auto started = std::chrono::steady_clock::now();
    const auto version = await<std::string>([&](auto done) { client->getDaemonVersion(done); });
    const auto took = std::chrono::steady_clock::now() - started;
    const auto settings = await<AppSettings>([&](auto done) { client->getSettings(done); });
    ASSERT_FALSE(version.hasValue());
    ASSERT_FALSE(settings.hasValue());
    EXPECT_EQ(failureText(version.error()), "error 1: Daemon request timed out after 3.0 seconds");
    EXPECT_EQ(failureText(settings.error()), "error 1: Daemon request timed out after 3.0 seconds");
    // One attempt: a retry would have waited a second time limit and more.
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 6s);
    EXPECT_EQ(client->pendingCallCount(), 0u);

    daemon_->signal(SIGCONT);
    EXPECT_EQ(await<std::string>([&](auto done) { client->ping(done); }).value(), "PellmarkDaemon v1.0.0 - OK");
}

} // namespace
} // namespace pellmark::testing
