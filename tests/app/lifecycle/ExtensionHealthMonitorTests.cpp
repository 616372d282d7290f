// The health monitor over the real extension manager (on a fake unit) and
// the application's real connection answered by a scripted daemon, on
// virtual time: verifications, the poll and versions (connection losses
// are met with the real daemon in the end-to-end tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lifecycle/ExtensionHealthMonitor.hpp"
#include "app/lifecycle/ExtensionUnitService.hpp"
#include "app/lifecycle/FakeServiceRegistration.hpp"
#include "app/lifecycle/ScriptedDaemon.hpp"
#include "platform/bundle/FakeBundleOpener.hpp"
#include "platform/log/LogCapture.hpp"
#include "platform/notify/FakeNotificationCenter.hpp"

namespace pellmark::testing {
namespace {

using Runtime = ExtensionRuntimeState;
using Reason = AppExtensionHealthMonitor::UnhealthyReason;
using Mismatch = AppExtensionHealthMonitor::VersionMismatch;
using namespace std::chrono_literals;
// Selector of the daemon's "is the extension connected" query. Counting it on the scripted daemon
// tells how many verifications and polls reached the daemon.
constexpr std::string_view connectedSelector = AppDaemonProtocol::isExtensionConnectedSelector;

// The real extension manager runs over a fake unit, and the real connection runs against a
// scripted daemon. Everything shares one manual executor, so time moves only when a test calls
// advance or runUntilIdle.
class ExtensionHealthMonitorTest : public ::testing::Test {
protected:
    // The version lambda reads installedVersion_ each time it is called, so a test can change that
    // member before the first status check.
    ExtensionHealthMonitorTest()
        : unit_(std::make_shared<FakeServiceRegistration>("tolvane-extension.service", executor_)),
          manager_(std::make_unique<ExtensionUnitService>(unit_, [this] { return installedVersion_; }),
                   notifications_, executor_) {}

    // The monitor is built only on demand, after a test has set its versions. bundledVersion_ is
    // read through a lambda at each check, so clearing it later takes effect on the next
    // checkStatus.
    void makeMonitor() {
        monitor_.emplace(manager_, *connection_, timers_, executor_, [this] { return bundledVersion_; });
    }
    // Sets the unit to enabled and runs the status check to completion. The manager's install
    // state then turns installed, which is what starts the monitor's verification and polling.
    void reportInstalled() {
        unit_->currentStatus = ServiceRegistrationStatus::enabled;
        manager_.checkStatus();
        executor_.runUntilIdle();
    }
    // Setting notRegistered and draining the executor leaves the extension not installed. The
    // monitor treats this as its cue to stop.
    void reportRemoved() {
        unit_->currentStatus = ServiceRegistrationStatus::notRegistered;
        manager_.checkStatus();
        executor_.runUntilIdle();
    }
    // Counts log lines of the health-monitor category that equal the text exactly. A line that
    // only starts with the text is not counted.
    std::size_t lines(const std::string& text) const {
        const auto logged = capture_.messages("health-monitor");
        return static_cast<std::size_t>(std::count(logged.begin(), logged.end(), text));
    }

    log::LogCapture capture_;
    // Members are built in declaration order, so the executor exists before timers_, connection_,
    // unit_ and manager_, which all take it.
    ManualExecutor executor_;
    RealTimerFactory timers_{executor_};
    FakeNotificationCenter notifications_;
    std::shared_ptr<ScriptedDaemon> daemon_ = std::make_shared<ScriptedDaemon>();
    std::shared_ptr<AppDaemonConnection> connection_ = scriptedConnection(executor_, daemon_);
    std::shared_ptr<FakeServiceRegistration> unit_;
    std::optional<std::string> installedVersion_ = "1.0";
    std::optional<std::string> bundledVersion_ = "1.0";
    ExtensionManager manager_;
    // Held in an optional so that makeMonitor can build the monitor later with emplace.
    std::optional<AppExtensionHealthMonitor> monitor_;
};

// No status check has run yet, so the monitor stops during construction. It logs "Stopped" once,
// reports not monitoring and leaves nothing delayed on the executor.
TEST_F(ExtensionHealthMonitorTest, CreatedBeforeTheExtensionIsKnownItStopsAtOnceWithoutATimer) {
    makeMonitor();
    EXPECT_EQ(lines("Stopped health monitoring"), 1u);
    EXPECT_FALSE(monitor_->isMonitoring());
    EXPECT_EQ(executor_.delayedCount(), 0u);
}

TEST_F(ExtensionHealthMonitorTest, AnInstalledExtensionIsVerifiedThenPolledEveryFiveSeconds) {
    makeMonitor();
    std::vector<Runtime> states;
    auto subscription = manager_.runtimeStatePublisher().subscribe([&](Runtime state) { states.push_back(state); });
    reportInstalled();
    EXPECT_EQ(manager_.runtimeState(), Runtime::running);
    // Asserting at least two states first keeps the slice of the last two in range.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(std::vector<Runtime>(states.end() - 2, states.end()),
              (std::vector<Runtime>{Runtime::verifying, Runtime::running}));
    EXPECT_TRUE(monitor_->isMonitoring());
    EXPECT_EQ(daemon_->count(connectedSelector), 1u);
    // No verification at the start: the first poll comes 5 s later.
    executor_.advance(4999ms);
    EXPECT_EQ(daemon_->count(connectedSelector), 1u);
    executor_.advance(1ms);
    EXPECT_EQ(daemon_->count(connectedSelector), 2u);
    // A poll never marks "verifying".
    EXPECT_EQ(states.back(), Runtime::running);
    EXPECT_EQ(std::count(states.begin(), states.end(), Runtime::verifying), 1);
    // "running" again does not start a second timer.
    executor_.advance(10s);
    EXPECT_EQ(daemon_->count(connectedSelector), 4u);
    EXPECT_EQ(lines("Starting health monitoring (5s interval)"), 1u);
}

// Each row: the daemon's answer to a verification, and the state it leaves.
TEST_F(ExtensionHealthMonitorTest, TheDaemonsAnswerSetsTheRuntimeState) {
    struct Row {
        bool connected;
        Runtime expected;
        const char* line;
    };
    const std::vector<Row> rows{
        {true, Runtime::running, "Daemon confirms extension is connected"},
        {false, Runtime::disconnected, "Daemon reports extension not connected - marking runtime disconnected"},
    };
    // Each round removes and then reinstalls, so every row gets a fresh verification. Clearing the
    // capture first limits the counted lines to that round.
    makeMonitor();
    for (const Row& row : rows) {
        reportRemoved();
        daemon_->extensionConnected = row.connected;
        capture_.clear();
        reportInstalled();
        EXPECT_EQ(manager_.runtimeState(), row.expected) << row.line;
        EXPECT_EQ(lines(row.line), 1u);
    }
    // No answer within the connection's own time limit.
    reportRemoved();
    // With hold set the daemon never answers, so the state stays verifying. After 30 s the
    // connection gives up and the failure marks it disconnected. Only the log prefix is checked
    // because the error text follows it.
    daemon_->hold = true;
    reportInstalled();
    EXPECT_EQ(manager_.runtimeState(), Runtime::verifying);
    executor_.advance(30s);
    EXPECT_EQ(manager_.runtimeState(), Runtime::disconnected);
    const auto logged = capture_.messages("health-monitor");
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
        return line.starts_with("Failed to verify extension with daemon: ");
    }));
}

TEST_F(ExtensionHealthMonitorTest, VerificationsQueueBehindTheOneWaitingForTheDaemon) {
    makeMonitor();
    reportInstalled();
    daemon_->hold = true;
    // The install's verification was answered before hold was set. Polls at 5 s, 10 s and 15 s
    // follow, yet only one query reaches the daemon, because the other two wait in the monitor.
    executor_.advance(15s);
    // The first poll's query waits; the next two queue behind it.
    EXPECT_EQ(daemon_->held.size(), 1u);
    daemon_->releaseOne(connectedSelector);
    executor_.runUntilIdle();
    // Answering the held query lets the next queued one go out, where it is held again.
    EXPECT_EQ(daemon_->held.size(), 1u);
    daemon_->releaseOne(connectedSelector);
    executor_.runUntilIdle();
    EXPECT_EQ(daemon_->held.size(), 1u);
    // Clearing hold lets the last queued query be answered right away, so nothing stays held and
    // the state ends running.
    daemon_->hold = false;
    daemon_->releaseOne(connectedSelector);
    executor_.runUntilIdle();
    EXPECT_TRUE(daemon_->held.empty());
    EXPECT_EQ(manager_.runtimeState(), Runtime::running);
}

TEST_F(ExtensionHealthMonitorTest, StoppingWhileAVerificationWaitsLetsItEndWithoutEffect) {
    makeMonitor();
    reportInstalled();
    daemon_->hold = true;
    executor_.advance(5s);
    ASSERT_EQ(daemon_->held.size(), 1u);
    // Removal stops the monitor while its query is still held. The late answer must leave the
    // runtime unknown, and the 20 s that follow send no new polls.
    reportRemoved();
    EXPECT_FALSE(monitor_->isMonitoring());
    daemon_->releaseOne(connectedSelector);
    executor_.runUntilIdle();
    EXPECT_EQ(manager_.runtimeState(), Runtime::unknown);
    executor_.advance(20s);
    EXPECT_TRUE(daemon_->held.empty());
}

TEST_F(ExtensionHealthMonitorTest, TheInstalledVersionIsComparedWithTheApplicationsCopy) {
    std::vector<std::optional<Mismatch>> published;
    installedVersion_ = "0.9";
    makeMonitor();
    auto subscription = monitor_->versionMismatchPublisher().subscribe(
        [&](const std::optional<Mismatch>& value) { published.push_back(value); });
    // Holding the daemon keeps the verification open, so the mismatch can be checked before the
    // runtime reaches running.
    daemon_->hold = true;
    reportInstalled();
    // Installed "0.9" against bundled "1.0" gives a mismatch and an unhealthy reason that carry
    // the same pair.
    EXPECT_EQ(monitor_->versionMismatch(), (Mismatch{"0.9", "1.0"}));
    EXPECT_EQ(monitor_->lastUnhealthyReason(), (Reason{Reason::Kind::versionMismatch, {"0.9", "1.0"}}));
    EXPECT_EQ(lines("Version mismatch: installed=0.9 bundled=1.0"), 1u);
    // "running" clears the reason, not the mismatch.
    daemon_->hold = false;
    daemon_->releaseOne(connectedSelector);
    executor_.runUntilIdle();
    ASSERT_EQ(manager_.runtimeState(), Runtime::running);
    EXPECT_EQ(monitor_->lastUnhealthyReason(), std::nullopt);
    EXPECT_EQ(monitor_->versionMismatch(), (Mismatch{"0.9", "1.0"}));

    // With no bundled version readable, the next check clears the mismatch and logs once instead
    // of comparing against nothing.
    bundledVersion_ = std::nullopt;
    manager_.checkStatus();
    executor_.runUntilIdle();
    EXPECT_EQ(monitor_->versionMismatch(), std::nullopt);
    EXPECT_EQ(lines("Could not read bundled extension version"), 1u);
    reportRemoved();
    EXPECT_EQ(published.back(), std::nullopt);
    // Removal publishes a last nullopt. The earlier publications include at least the mismatch and
    // its clearing.
    EXPECT_GE(published.size(), 4u);
}

// Without a main bundle there is no version. With one, the version is the short-version entry of
// the extension bundle under Contents/Library/SystemExtensions.
TEST_F(ExtensionHealthMonitorTest, TheApplicationsCopyIsReadFromItsBundle) {
    FakeBundleOpener bundles;
    EXPECT_EQ(bundledExtensionVersion(bundles), std::nullopt);
    bundles.setMainBundle(Bundle("/opt/Tolvane.app", {}));
    bundles.addBundle(Bundle("/opt/Tolvane.app/Contents/Library/SystemExtensions/dev.dromlex.tolvane.extension.systemextension",
                       {{std::string(Bundle::shortVersionStringKey), "1.4"}}));
    EXPECT_EQ(bundledExtensionVersion(bundles), "1.4");
}

} // namespace
} // namespace pellmark::testing
