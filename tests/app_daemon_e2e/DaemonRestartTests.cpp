// The real daemon killed under the client while calls wait for it: every
// waiting call fails exactly once, with the transport's interruption text,
// and the next request reaches the daemon started again. A connection that
// could not be made cools down for 2 s on the client's clock even with the
// daemon back, unless the recovery reset drops the cooldown.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <mutex>

#include "app_daemon_e2e/AppClientFixture.hpp"
#include "platform/ipc/IpcError.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;

// Every completion a call received, by call.
class CompletionLog {
public:
    template <class T>
    DaemonCompletion<T> completion(int call) {
        return [this, call](AsyncResult<T> result) {
            const std::string text = result.hasValue() ? "success" : failureText(result.error());
            const bool onMain = MarkedExecutor::isCurrent();
            waitable_.change([&] {
                texts_[call].push_back(text);
                offMain_ += onMain ? 0 : 1;
            });
        };
    }
    bool waitForCalls(std::size_t count) {
        return waitable_.waitUntil([&] { return texts_.size() >= count; });
    }
    std::map<int, std::vector<std::string>> texts() {
        return waitable_.read([&] { return texts_; });
    }
    int offMain() {
        return waitable_.read([&] { return offMain_; });
    }

private:
    Waitable waitable_;
    std::map<int, std::vector<std::string>> texts_;
    int offMain_ = 0;
};

TEST_F(AppClientE2ETest, AKilledDaemonFailsEveryWaitingCallOnceAndTheNextRequestReachesItsSuccessor) {
    ASSERT_TRUE(startDaemon());
    const auto client = makeConnection();
    ASSERT_TRUE(firstAnswer(*client));

    // Stopped, the daemon reads nothing: the calls wait on its socket.
    daemon_->stop();
    CompletionLog log;
    constexpr int waiting = 6;
    client->getRules(log.completion<std::vector<Rule>>(0));
    client->getSettings(log.completion<AppSettings>(1));
    client->getActivityCount({}, log.completion<std::int64_t>(2));
    client->ping(log.completion<std::string>(3));
    client->getStats(StatsPeriod::today, log.completion<StatsSnapshot>(4));
    client->getProfiles(log.completion<std::vector<ApplicationProfile>>(5));
    ASSERT_TRUE(eventually([&] { return client->pendingCallCount() == waiting; }, waitLimit, 10ms));

    daemon_->kill();
    ASSERT_TRUE(log.waitForCalls(waiting));
    ASSERT_TRUE(startDaemon());
    EXPECT_EQ(await<std::string>([&](auto done) { client->ping(done); }).value(), "PellmarkDaemon v1.0.0 - OK");
    EXPECT_EQ(await<std::int64_t>([&](auto done) { client->getActivityCount({}, done); }).hasValue(), true);

    // Once each, with the interruption, on the main executor; nothing came
    // later (the restart and two round trips happened in between).
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), std::size_t(waiting));
    for (const auto& [call, received] : texts) {
        EXPECT_EQ(received, (std::vector<std::string>{"error 1: " + std::string(IpcError::interrupted().what())}))
            << "call " << call;
    }
    EXPECT_EQ(log.offMain(), 0);
    EXPECT_EQ(client->pendingCallCount(), 0u);
}

TEST_F(AppClientE2ETest, AFailedConnectionCoolsDownOnTheClientsClockAndTheRecoveryResetSkipsIt) {
    ManualClock clock;
    const auto client = makeConnection(requestTimeout, clock.function());
    Waitable fired;
    int invalidations = 0;
    auto subscription = client->connectionInvalidatedPublisher().subscribe(
        [&](const Nothing&) { fired.change([&] { ++invalidations; }); });
    const auto pingText = [&] {
        const auto result = await<std::string>([&](auto done) { client->ping(done); });
        return result.hasValue() ? result.value() : failureText(result.error());
    };

    // No daemon yet: the connection cannot be made and is invalidated.
    EXPECT_NE(pingText(), "PellmarkDaemon v1.0.0 - OK");
    ASSERT_TRUE(fired.waitUntil([&] { return invalidations == 1; }));
    ASSERT_TRUE(startDaemon());
    EXPECT_EQ(pingText(), "error 1: Failed to establish connection");
    clock.advance(1900ms);
    EXPECT_EQ(pingText(), "error 1: Failed to establish connection");
    clock.advance(100ms);
    // On the manual clock the cooldown would never pass by itself: an
    // answer at all shows the cooldown is over.
    EXPECT_TRUE(firstAnswer(*client));

    // Gone again, and back: a request meets the loss (once interrupted,
    // then unable to connect), so the connection cools down; the reset
    // connects at once and fires no invalidation of its own.
    ASSERT_EQ(stopDaemon(), 0);
    ASSERT_TRUE(eventually([&] {
        EXPECT_NE(pingText(), "PellmarkDaemon v1.0.0 - OK");
        return fired.read([&] { return invalidations; }) == 2;
    }));
    ASSERT_TRUE(startDaemon());
    EXPECT_EQ(pingText(), "error 1: Failed to establish connection");
    auto reset = std::make_shared<std::promise<void>>();
    client->resetForDaemonRecovery([reset] { reset->set_value(); });
    ASSERT_EQ(reset->get_future().wait_for(waitLimit), std::future_status::ready);
    EXPECT_TRUE(firstAnswer(*client));
    EXPECT_EQ(fired.read([&] { return invalidations; }), 2);
}

} // namespace
} // namespace pellmark::testing
