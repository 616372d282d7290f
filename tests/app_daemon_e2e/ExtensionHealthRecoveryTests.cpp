// The extension's health as the application watches it, with the real
// daemon and the extension on the kernel simulator both run by the local
// launcher: running, then the daemon killed under it, disconnected with a
// recovery attempt, and running again once the launcher has brought the
// daemon back and the extension has registered with it.
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

#include "app/lifecycle/ExtensionHealthMonitor.hpp"
#include "app/lifecycle/ExtensionManager.hpp"
#include "app/lifecycle/ExtensionUnitService.hpp"
#include "app_daemon_e2e/LaunchedServiceFixture.hpp"
#include "platform/notify/FakeNotificationCenter.hpp"

namespace pellmark::testing {
namespace {

// What the monitor and the manager published, in order, on main.
class HealthRecord {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Whether `wanted` appear in this order, others between them.
    bool saw(const std::vector<std::string>& wanted) const {
        std::size_t next = 0;
        for (const auto& entry : entries()) {
            if (next < wanted.size() && entry == wanted[next]) ++next;
        }
        return next == wanted.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

std::string describe(const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) text += entry + " ";
    return text;
}

TEST_F(LaunchedServiceE2ETest, AKilledDaemonDisconnectsTheExtensionWithARecoveryAttemptAndItRunsAgain) {
    launcher_ = std::make_shared<LocalServiceLauncher>(daemonService(), main);
    ASSERT_EQ(call([&](auto done) { launcher_->registerService(done); }), "ok");
    auto extensionUnit = std::make_shared<LocalServiceLauncher>(extensionService(), main);
    ASSERT_EQ(call([&](auto done) { extensionUnit->registerService(done); }), "ok");
    ASSERT_TRUE(eventually([&] {
        return serviceLog("tolvane-daemon.service").find("Extension health registration: success") != std::string::npos;
    }));

    const auto client = makeConnection();
    FakeNotificationCenter notifications;
    RealTimerFactory timers(main);
    std::optional<ExtensionManager> manager;
    std::optional<AppExtensionHealthMonitor> monitor;
    HealthRecord record;
    Subscription runtimeStates;
    Subscription attempts;
    onMain(main, [&] {
        manager.emplace(std::make_unique<ExtensionUnitService>(extensionUnit, [] { return std::optional<std::string>("1.0"); }),
                        notifications, main);
        monitor.emplace(*manager, *client, timers, main, [] { return std::optional<std::string>("1.0"); });
        runtimeStates = manager->runtimeStatePublisher().subscribe(
            [&](ExtensionRuntimeState state) { record.add(std::string(rawValue(state))); });
        attempts = monitor->recoveryAttemptCountPublisher().subscribe(
            [&](std::int64_t count) { record.add("attempt " + std::to_string(count)); });
        manager->checkStatus();
    });
    ASSERT_TRUE(eventually([&] { return record.saw({"running"}); })) << describe(record.entries());

    const pid_t first = recordedPid("tolvane-daemon.service");
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The monitor polls every 5 s while it watches, so it finds the
    // extension again once the launcher restarted the daemon.
    EXPECT_TRUE(eventually([&] { return record.saw({"running", "disconnected", "attempt 1", "running", "attempt 0"}); }))
        << describe(record.entries());
    EXPECT_NE(recordedPid("tolvane-daemon.service"), first);
    onMain(main, [&] {
        EXPECT_EQ(monitor->recoveryAttemptCount(), 0);
        EXPECT_EQ(monitor->lastUnhealthyReason(), std::nullopt);
        EXPECT_EQ(manager->runtimeState(), ExtensionRuntimeState::running);
        runtimeStates = {};
        attempts = {};
        monitor.reset();
        manager.reset();
    });
    EXPECT_EQ(call([&](auto done) { extensionUnit->unregisterService(done); }), "ok");
}

} // namespace
} // namespace pellmark::testing
