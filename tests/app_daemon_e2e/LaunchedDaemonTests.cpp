// The daemon as the application runs it where there is no systemd: the
// local launcher registers it and the client reaches it over its real
// socket; unregistering ends it and leaves no socket. The version check
// restarts a daemon of another version once, through the same launcher,
// and leaves one that is only stopped alone.
#include <gtest/gtest.h>

#include <csignal>

#include "app/lifecycle/DaemonManager.hpp"
#include "app/lifecycle/DaemonVersionChecker.hpp"
#include "app_daemon_e2e/LaunchedServiceFixture.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;
using CheckResult = DaemonVersionChecker::CheckResult;

const std::string daemonUnit = "tolvane-daemon.service";

TEST_F(LaunchedServiceE2ETest, ARegisteredDaemonAnswersAPingAndAnUnregisteredOneIsGoneWithItsSocket) {
    launcher_ = std::make_shared<LocalServiceLauncher>(daemonService(), main);
    ASSERT_EQ(call([&](auto done) { launcher_->registerService(done); }), "ok");
    const pid_t pid = recordedPid(daemonUnit);
    EXPECT_TRUE(runs(pid));
    const auto client = makeConnection();
    EXPECT_EQ(await<std::string>([&](auto done) { client->ping(done); }).value(), "PellmarkDaemon v1.0.0 - OK");

    ASSERT_EQ(call([&](auto done) { launcher_->unregisterService(done); }), "ok");
    EXPECT_FALSE(runs(pid));
    EXPECT_FALSE(std::filesystem::exists(applicationSocket()));
    EXPECT_FALSE(std::filesystem::exists(extensionSocket()));
    const auto after = await<std::string>([&](auto done) { client->ping(done); });
    EXPECT_FALSE(after.hasValue());
}

// Real timers whose intervals are `factor` times longer. A restarted
// daemon's first answer to this program waits while it checks the
// program's signature against the package database, which in a sanitizer
// build on a busy machine can outlast the version query's 5 s; the
// restart test is about versions, not about that limit.
class StretchedTimerFactory final : public TimerFactory {
public:
    StretchedTimerFactory(Executor& executor, int factor) : timers_(executor), factor_(factor) {}
    std::shared_ptr<CancellableTimer> makeTimer(Interval interval, Handler handler) override {
        return timers_.makeTimer(interval * factor_, std::move(handler));
    }
    std::shared_ptr<CancellableTimer> makeRepeatingTimer(Interval interval, Handler handler) override {
        return timers_.makeRepeatingTimer(interval * factor_, std::move(handler));
    }

private:
    RealTimerFactory timers_;
    const int factor_;
};

// The version check as the application runs it: on main, its timers on
// main, the connection's recovery reset before it asks again.
class VersionCheckE2ETest : public LaunchedServiceE2ETest {
protected:
    CheckResult check(const std::string& applicationVersion, std::chrono::nanoseconds requestLimit = requestTimeout,
                      int timerStretch = 1) {
        client_ = makeConnection(requestLimit);
        StretchedTimerFactory timers(main, timerStretch);
        DaemonManager manager(launcher_);
        std::optional<DaemonVersionChecker> checker;
        checker.emplace(*client_, manager, timers, applicationVersion,
                        [client = client_](std::function<void()> done) { client->resetForDaemonRecovery(done); });
        const auto result = awaitValue<CheckResult>([&](auto done) { main.post([&, done] { checker->check(done); }); });
        // Its late timers and answers look at it on main.
        onMain(main, [&] { checker.reset(); });
        return result;
    }
    // A fresh daemon's first request from this program waits while it checks
    // the program's signature; under a thread checker on a busy machine that
    // alone can take the check's whole limit. The checks below are about
    // versions, so that first answer is waited for here with room to spare.
    void awaitFirstAnswer() {
        const auto warm = makeConnection();
        ASSERT_TRUE(await<std::string>([&](auto done) { warm->ping(done); }).hasValue());
    }
    std::string daemonVersion() {
        const auto answer = await<std::string>([&](auto done) { client_->getDaemonVersion(done); });
        return answer.hasValue() ? answer.value() : failureText(answer.error());
    }

    const std::filesystem::path bundle_ = root_.path() + "/Applications/Tolvane Daemon.app";
    std::shared_ptr<AppDaemonConnection> client_;
};

TEST_F(VersionCheckE2ETest, ARunningDaemonOfAnotherVersionIsRestartedOnceAndThenMatches) {
    launcher_ = std::make_shared<LocalServiceLauncher>(daemonService(installDaemonBundle(bundle_, "1.0")), main);
    ASSERT_EQ(call([&](auto done) { launcher_->registerService(done); }), "ok");
    const pid_t first = recordedPid(daemonUnit);
    // An update replaces the installed bundle under the running daemon,
    // which still reads its own, moved, Info.plist.
    std::filesystem::rename(bundle_, root_.path() + "/Applications/Tolvane Daemon (old).app");
    installDaemonBundle(bundle_, "2.0");
    awaitFirstAnswer();
    EXPECT_EQ(check("1.0"), CheckResult::matched);
    EXPECT_EQ(recordedPid(daemonUnit), first);

    EXPECT_EQ(check("2.0", requestTimeout, 6), CheckResult::reinstalled);
    const pid_t second = recordedPid(daemonUnit);
    EXPECT_NE(second, first);
    EXPECT_FALSE(runs(first));
    EXPECT_TRUE(runs(second));
    EXPECT_EQ(daemonVersion(), "2.0");

    // Once it matches, nothing restarts it again.
    EXPECT_EQ(check("2.0"), CheckResult::matched);
    EXPECT_EQ(recordedPid(daemonUnit), second);
}

TEST_F(VersionCheckE2ETest, AStoppedDaemonPastTheLimitIsNotRespondingAndIsNotRestarted) {
    launcher_ = std::make_shared<LocalServiceLauncher>(daemonService(installDaemonBundle(bundle_, "1.0")), main);
    ASSERT_EQ(call([&](auto done) { launcher_->registerService(done); }), "ok");
    const pid_t pid = recordedPid(daemonUnit);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // The request's own limit ends the query a little after the check's.
    const auto start = std::chrono::steady_clock::now();
    const auto result = check("1.0", 10s);
    ::kill(pid, SIGCONT);
    EXPECT_EQ(result, CheckResult::notResponding);
    EXPECT_GE(std::chrono::steady_clock::now() - start, DaemonVersionChecker::versionQueryTimeout);
    EXPECT_EQ(recordedPid(daemonUnit), pid);
    EXPECT_TRUE(runs(pid));
    // Busy, not broken: once it runs again it answers.
    EXPECT_EQ(daemonVersion(), "1.0");
}

} // namespace
} // namespace pellmark::testing
