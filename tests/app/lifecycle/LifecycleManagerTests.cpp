// The extension and daemon managers over a fake unit, the timers on
// virtual time, and the settings opener's guidance.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lifecycle/DaemonManager.hpp"
#include "app/lifecycle/ExtensionManager.hpp"
#include "app/lifecycle/ExtensionUnitService.hpp"
#include "app/lifecycle/SystemSettingsOpener.hpp"
#include "app/lifecycle/TimerFactory.hpp"
#include "app/lifecycle/FakeServiceRegistration.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/notify/FakeNotificationCenter.hpp"

namespace pellmark::testing {
namespace {

using Install = ExtensionInstallState;
using Runtime = ExtensionRuntimeState;
using Status = ExtensionStatus;
using namespace std::chrono_literals;

// The installed-version lambda always answers "1.2". Subscribing in the constructor means each
// test's status list starts from the status held before the test acts, notInstalled in the first
// test.
class ExtensionManagerTest : public ::testing::Test {
protected:
    ExtensionManagerTest()
        : unit_(std::make_shared<FakeServiceRegistration>("tolvane-extension.service", executor_)),
          manager_(std::make_unique<ExtensionUnitService>(unit_, [] { return std::optional<std::string>("1.2"); }),
                   notifications_, executor_) {
        subscription_ = manager_.statusPublisher().subscribe([this](Status status) { statuses_.push_back(status); });
    }

    ManualExecutor executor_;
    FakeNotificationCenter notifications_;
    std::shared_ptr<FakeServiceRegistration> unit_;
    ExtensionManager manager_;
    std::vector<Status> statuses_;
    // The subscription is kept for the fixture's life so that statuses_ keeps recording.
    Subscription subscription_;
};

TEST_F(ExtensionManagerTest, AnActivationIsVerifyingUntilTheMonitorConfirmsItRuns) {
    // hold keeps register pending, so the manager stays activating after the executor drains. A
    // runtime report of running cannot jump past it.
    unit_->hold = true;
    manager_.activate();
    executor_.runUntilIdle();
    ASSERT_EQ(manager_.status(), Status::activating);
    // A stale "running" is ignored while activating.
    manager_.setRuntimeState(Runtime::running);
    EXPECT_EQ(manager_.status(), Status::activating);
    // Releasing completes register with enabled. The status becomes registeredNotRunning until a
    // running report turns it into activated.
    unit_->release();
    executor_.runUntilIdle();
    EXPECT_EQ(manager_.status(), Status::registeredNotRunning);
    EXPECT_EQ(manager_.statusDescription(), "Verifying...");
    manager_.setRuntimeState(Runtime::running);
    EXPECT_EQ(manager_.status(), Status::activated);
    EXPECT_EQ(statuses_, (std::vector<Status>{Status::notInstalled, Status::activating,
                                              Status::registeredNotRunning, Status::activated}));
    // Activation made a single register call and no status query.
    EXPECT_EQ(unit_->calls, (std::vector<std::string>{"register"}));
}

TEST_F(ExtensionManagerTest, AStatusCheckFindsTheEnabledUnitAndItsVersion) {
    std::optional<std::string> version;
    auto subscription = manager_.installedVersionPublisher().subscribe(
        [&](const std::optional<std::string>& value) { version = value; });
    // An enabled unit reads as installed and publishes the unit's version. A later
    // requiresApproval result moves the status to needsApproval.
    unit_->currentStatus = ServiceRegistrationStatus::enabled;
    manager_.checkStatus();
    executor_.runUntilIdle();
    EXPECT_EQ(manager_.installState(), Install::installed);
    EXPECT_EQ(version, "1.2");
    unit_->currentStatus = ServiceRegistrationStatus::requiresApproval;
    manager_.checkStatus();
    executor_.runUntilIdle();
    EXPECT_EQ(manager_.status(), Status::needsApproval);
}

TEST_F(ExtensionManagerTest, ARefusedActivationNeedsApproval) {
    // An approval-required refusal turns into needsApproval and is not recorded as lastError.
    unit_->failure = std::make_exception_ptr(ServiceRegistrationError(
        ServiceRegistrationError::Kind::approvalRequired, "Authorisation is required.", "sudo systemctl ..."));
    manager_.activate();
    executor_.runUntilIdle();
    EXPECT_EQ(manager_.status(), Status::needsApproval);
    EXPECT_EQ(manager_.lastError(), std::nullopt);
}

TEST_F(ExtensionManagerTest, AFailedDeactivationIsReportedAsADeactivationAndNothingAsksTheExtensionToStop) {
    unit_->currentStatus = ServiceRegistrationStatus::enabled;
    manager_.checkStatus();
    executor_.runUntilIdle();
    // A failed unregister leaves failed with a deactivationFailed error carrying the unit's
    // detail. No notification is posted to the extension.
    unit_->failure = std::make_exception_ptr(ServiceRegistrationError(ServiceRegistrationError::Kind::failed, "busy"));
    manager_.deactivate();
    executor_.runUntilIdle();
    EXPECT_EQ(manager_.status(), Status::failed);
    EXPECT_EQ(manager_.lastError(), ExtensionManagerError(ExtensionManagerError::Kind::deactivationFailed, "busy"));
    EXPECT_TRUE(notifications_.posted().empty());
    // Not installed: nothing to stop, nothing sent.
    unit_->failure = nullptr;
    unit_->currentStatus = ServiceRegistrationStatus::notRegistered;
    manager_.checkStatus();
    executor_.runUntilIdle();
    // Deactivating when not installed makes no unit call. The list holds only the two status
    // checks and the earlier unregister.
    manager_.deactivate();
    executor_.runUntilIdle();
    EXPECT_EQ(unit_->calls, (std::vector<std::string>{"status", "unregister", "status"}));
    EXPECT_TRUE(notifications_.posted().empty());
}

TEST_F(ExtensionManagerTest, TheRuntimeStateFollowsOnlyAnInstalledExtension) {
    unit_->currentStatus = ServiceRegistrationStatus::enabled;
    manager_.checkStatus();
    executor_.runUntilIdle();
    manager_.setRuntimeState(Runtime::running);
    ASSERT_EQ(manager_.status(), Status::activated);
    manager_.deactivate();
    executor_.runUntilIdle();
    // Deactivation resets the runtime to unknown. A later running report is ignored because the
    // extension is not installed.
    EXPECT_EQ(manager_.runtimeState(), Runtime::unknown);
    EXPECT_EQ(manager_.status(), Status::notInstalled);
    manager_.setRuntimeState(Runtime::running);
    EXPECT_EQ(manager_.runtimeState(), Runtime::unknown);
    // The FDA retry is posted as a notification by name, whatever the install state.
    manager_.sendFDARetryNotification();
    EXPECT_EQ(notifications_.posted(), (std::vector<std::string>{"dev.dromlex.tolvane.extension.fdaRetry"}));
}

TEST(DaemonManagerTest, ReinstallingRestartsTheUnitAndFailuresCarryTheirPrefix) {
    ManualExecutor executor;
    auto unit = std::make_shared<FakeServiceRegistration>("tolvane-daemon.service", executor);
    DaemonManager manager(unit);
    std::optional<std::string> outcome;
    // record first sets "ok" and then, if there is an error, replaces it with the error's what()
    // text.
    auto record = [&](std::exception_ptr error) {
        outcome = "ok";
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            outcome = failure.what();
        }
    };
    // Reinstalling issues a restart only.
    manager.reinstall(record);
    executor.runUntilIdle();
    EXPECT_EQ(outcome, "ok");
    EXPECT_EQ(unit->calls, (std::vector<std::string>{"restart"}));

    unit->failure = std::make_exception_ptr(ServiceRegistrationError(ServiceRegistrationError::Kind::failed, ""));
    manager.registerDaemon(record);
    executor.runUntilIdle();
    // With an empty detail, each failure keeps its prefix. A failed reinstall is reported with the
    // registration prefix.
    EXPECT_EQ(outcome, "Registration failed: ");
    manager.unregisterDaemon(record);
    executor.runUntilIdle();
    EXPECT_EQ(outcome, "Unregistration failed: ");
    manager.reinstall(record);
    executor.runUntilIdle();
    EXPECT_EQ(outcome, "Registration failed: ");

    std::optional<ServiceRegistrationStatus> status;
    unit->currentStatus = ServiceRegistrationStatus::enabled;
    // status hands over the unit's current status.
    manager.status([&](ServiceRegistrationStatus value) { status = value; });
    executor.runUntilIdle();
    EXPECT_EQ(status, ServiceRegistrationStatus::enabled);
}

TEST(TimerFactoryTest, OneShotFiresOnceAndRepeatingFiresEachIntervalUntilCancelled) {
    ManualExecutor executor;
    RealTimerFactory factory(executor);
    int once = 0;
    int repeated = 0;
    auto oneShot = factory.makeTimer(2s, [&] { ++once; });
    auto repeating = factory.makeRepeatingTimer(500ms, [&] { ++repeated; });
    // By 1900 ms the 500 ms timer has fired at 500, 1000 and 1500. By 2100 ms the one-shot has
    // fired at 2000 and the repeating timer a fourth time.
    executor.advance(1900ms);
    EXPECT_EQ(once, 0);
    EXPECT_EQ(repeated, 3);
    executor.advance(200ms);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 4);
    // Cancelling twice is allowed. After cancelling, 5 s more fire neither timer.
    repeating->cancel();
    repeating->cancel();
    oneShot->cancel();
    executor.advance(5s);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 4);
    // A dropped handle does not stop a repeating timer.
    int dropped = 0;
    // The handle is discarded at once, yet the timer fires at 1 s, 2 s and 3 s.
    factory.makeRepeatingTimer(1s, [&] { ++dropped; });
    executor.advance(3s);
    EXPECT_EQ(dropped, 3);
}

TEST(SystemSettingsOpenerTest, EachOpenerShowsTheUnitsStatusAndTheCommandsThatFixIt) {
    ManualExecutor executor;
    auto daemon = std::make_shared<FakeServiceRegistration>("tolvane-daemon.service", executor);
    auto extension = std::make_shared<FakeServiceRegistration>("tolvane-extension.service", executor);
    extension->currentStatus = ServiceRegistrationStatus::requiresApproval;
    std::vector<SettingsGuidance> shown;
    // Each open call delivers guidance through the callback once the executor runs. The guidance
    // holds a title, the unit's name and status text, and the commands for that unit.
    SystemSettingsOpener opener(daemon, extension, [&](SettingsGuidance guidance) { shown.push_back(guidance); });
    opener.openLoginItemsSettings();
    opener.openExtensionApprovalSettings();
    opener.openFullDiskAccessSettings();
    executor.runUntilIdle();
    const std::string x = "tolvane-extension.service";
    // Login items use the daemon unit, which still has its default Not Registered status. Full
    // disk access ends with a restart, while the approval guidance ends with enable --now.
    EXPECT_EQ(shown, (std::vector<SettingsGuidance>{
                         {"Approve the Tolvane daemon", "tolvane-daemon.service: Not Registered",
                          {"systemctl status tolvane-daemon.service", "journalctl -u tolvane-daemon.service",
                           "sudo systemctl enable --now tolvane-daemon.service"}},
                         {"Approve the Tolvane extension", x + ": Requires Approval",
                          {"systemctl status " + x, "journalctl -u " + x, "sudo systemctl enable --now " + x}},
                         {"Give the Tolvane extension kernel file access", x + ": Requires Approval",
                          {"systemctl status " + x, "journalctl -u " + x, "sudo systemctl restart " + x}},
                     }));
    // The approval path text is the enable command with "Terminal → " in front of it.
    EXPECT_EQ(opener.extensionApprovalPathText(), "Terminal → sudo systemctl enable --now " + x);
}

} // namespace
} // namespace pellmark::testing
