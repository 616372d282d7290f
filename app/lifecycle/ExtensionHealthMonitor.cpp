/*
 * Turns extension-manager events, daemon-connection losses and a repeating timer into daemon
 * queries whose answers set the manager's runtime state. Each request is counted by
 * scheduleVerification and started by runNextVerification, so one query is outstanding at a time
 * and each answer starts the next. A running state resets the recovery count and starts the poll
 * timer. A loss while running marks the extension disconnected and counts an attempt until the
 * limit. Every callback reaches the monitor through alive_, which the destructor clears.
 */
#include "app/lifecycle/ExtensionHealthMonitor.hpp"

#include <utility>

#include "foundation/concurrency/ExceptionText.hpp"
#include "platform/log/Logger.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark {
namespace {

using Install = ExtensionInstallState;
using Runtime = ExtensionRuntimeState;

const log::Logger& healthLog() {
    static const log::Logger instance("health-monitor");
    return instance;
}

} // namespace

AppExtensionHealthMonitor::AppExtensionHealthMonitor(ExtensionManagerProtocol& extensionManager,
                                                     AppDaemonConnectionProtocol& daemonConnection,
                                                     TimerFactory& timers, Executor& mainExecutor,
                                                     BundledVersionReader bundledVersion)
    : extensionManager_(extensionManager), daemonConnection_(daemonConnection), timers_(timers),
      bundledVersion_(std::move(bundledVersion)), alive_(std::make_shared<AppExtensionHealthMonitor*>(this)) {
    // Captures alive_, not this, so a delivery after destruction reads nullptr and returns.
    installStateSubscription_ = extensionManager_.installStatePublisher().subscribe(
        [alive = alive_](ExtensionInstallState state) {
            if (AppExtensionHealthMonitor* self = *alive) self->installStateChanged(state);
        });
    runtimeStateSubscription_ = extensionManager_.runtimeStatePublisher().subscribe(
        [alive = alive_](ExtensionRuntimeState state) {
            if (AppExtensionHealthMonitor* self = *alive) self->runtimeStateChanged(state);
        });
    // The connection publishes on its own queue; the handler belongs on main.
    invalidationSubscription_ =
        daemonConnection_.connectionInvalidatedPublisher().subscribe([alive = alive_, &mainExecutor](Nothing) {
            mainExecutor.post([alive] {
                if (AppExtensionHealthMonitor* self = *alive) self->connectionInvalidated();
            });
        });
    // A killed daemon interrupts the connection rather than invalidating
    // it; the extension lost its daemon just the same.
    interruptionSubscription_ =
        daemonConnection_.connectionInterruptedPublisher().subscribe([alive = alive_, &mainExecutor](Nothing) {
            mainExecutor.post([alive] {
                if (AppExtensionHealthMonitor* self = *alive) self->connectionInvalidated();
            });
        });
    installedVersionSubscription_ = extensionManager_.installedVersionPublisher().subscribe(
        [alive = alive_](const std::optional<std::string>& version) {
            if (AppExtensionHealthMonitor* self = *alive) self->installedVersionChanged(version);
        });
}

// Clears alive_ first so no queued task or pending daemon answer reaches this object, then stops
// the timer.
AppExtensionHealthMonitor::~AppExtensionHealthMonitor() {
    *alive_ = nullptr;
    if (pollTimer_) pollTimer_->cancel();
}

void AppExtensionHealthMonitor::installStateChanged(ExtensionInstallState state) {
    switch (state) {
    case Install::notInstalled:
    case Install::failed: stopMonitoring(); break;
    case Install::installed:
        // Passes installedByReport so the state just reported stands in for the manager's install
        // state, and marks the runtime verifying before the query.
        if (extensionManager_.runtimeState() != Runtime::running) scheduleVerification(true, true);
        break;
    default: break;
    }
}

void AppExtensionHealthMonitor::runtimeStateChanged(ExtensionRuntimeState state) {
    if (state == Runtime::running) {
        // Read before the reset below, e.g. three attempts are logged as "after 3 attempts", then
        // zeroed.
        if (recoveryAttemptCount() > 0) {
            healthLog().info("Extension recovered after {} attempts", recoveryAttemptCount());
        }
        recoveryAttemptCount_.send(0);
        lastUnhealthyReason_.send(std::nullopt);
        startMonitoring();
    } else if (state == Runtime::disconnected) {
        healthLog().info("Extension runtime disconnected");
    }
}

void AppExtensionHealthMonitor::connectionInvalidated() {
    // A loss counts only when the extension was confirmed running; while verifying, disconnected
    // or unknown it is dropped.
    if (extensionManager_.runtimeState() != Runtime::running) {
        healthLog().info("XPC invalidated but extension runtime not healthy - ignoring");
        return;
    }
    healthLog().error("XPC connection invalidated - possible extension crash");
    extensionManager_.setRuntimeState(Runtime::disconnected);
    // The runtime is already disconnected here. With a limit of 3, losses one to three count 1, 2,
    // 3 and verify again; a fourth, with no running report in between to reset the count,
    // publishes recoveryFailed and verifies no more.
    if (recoveryAttemptCount() >= maxRecoveryAttempts) {
        healthLog().error("Max recovery attempts ({}) exceeded", maxRecoveryAttempts);
        lastUnhealthyReason_.send(UnhealthyReason{UnhealthyReason::Kind::recoveryFailed, {}});
        recoveryFailed_.send(Nothing{});
        return;
    }
    lastUnhealthyReason_.send(UnhealthyReason{UnhealthyReason::Kind::xpcInvalidated, {}});
    recoveryAttemptCount_.send(recoveryAttemptCount() + 1);
    healthLog().info("Recovery attempt {}/{}", recoveryAttemptCount(), maxRecoveryAttempts);
    scheduleVerification(true);
}

void AppExtensionHealthMonitor::installedVersionChanged(const std::optional<std::string>& installed) {
    if (!installed) {
        versionMismatch_.send(std::nullopt);
        return;
    }
    std::optional<std::string> bundled = bundledVersion_ ? bundledVersion_() : std::nullopt;
    if (!bundled) {
        healthLog().error("Could not read bundled extension version");
        // An unreadable bundled version is then published as no mismatch, so it never flags the
        // extension.
        bundled = "unknown";
    }
    // Whole texts: an older and a newer installed copy count alike.
    if (*installed == *bundled || *bundled == "unknown") {
        versionMismatch_.send(std::nullopt);
        return;
    }
    healthLog().error("Version mismatch: installed={} bundled={}", *installed, *bundled);
    VersionMismatch mismatch{*installed, *bundled};
    versionMismatch_.send(mismatch);
    lastUnhealthyReason_.send(UnhealthyReason{UnhealthyReason::Kind::versionMismatch, std::move(mismatch)});
}

void AppExtensionHealthMonitor::startMonitoring() {
    // A second running report keeps the existing timer.
    if (isMonitoring()) return;
    isMonitoring_.send(true);
    healthLog().info("Starting health monitoring (5s interval)");
    pollTimer_ = timers_.makeRepeatingTimer(pollInterval, [alive = alive_] {
        if (AppExtensionHealthMonitor* self = *alive) self->poll();
    });
}

void AppExtensionHealthMonitor::stopMonitoring() {
    if (pollTimer_) {
        pollTimer_->cancel();
        pollTimer_.reset();
    }
    // Published and logged even when no timer ran, e.g. on a notInstalled report during
    // construction.
    isMonitoring_.send(false);
    healthLog().info("Stopped health monitoring");
}

void AppExtensionHealthMonitor::poll() {
    // Polls do not mark the state verifying, so a running extension stays running while it is
    // re-checked.
    if (extensionManager_.installState() == Install::installed) scheduleVerification(false);
}

void AppExtensionHealthMonitor::scheduleVerification(bool markVerifying, bool installedByReport) {
    // Outside installed the manager would drop the answer anyway, so nothing is queued.
    if (!installedByReport && extensionManager_.installState() != Install::installed) return;
    if (markVerifying) extensionManager_.setRuntimeState(Runtime::verifying);
    // E.g. two polls during one slow query leave two queued, run back to back after it answers.
    ++queuedVerifications_;
    runNextVerification();
}

void AppExtensionHealthMonitor::runNextVerification() {
    if (verificationRunning_ || queuedVerifications_ == 0) return;
    --queuedVerifications_;
    verificationRunning_ = true;
    daemonConnection_.isExtensionConnected([alive = alive_](AsyncResult<bool> answer) {
        AppExtensionHealthMonitor* self = *alive;
        if (!self) return;
        // The manager ignores these once the extension is no longer
        // installed, so a verification that outlived it changes nothing.
        if (!answer.hasValue()) {
            healthLog().error("Failed to verify extension with daemon: {}", exceptionText(answer.error()));
            // A failed query counts as disconnected, the same as a negative answer.
            self->extensionManager_.setRuntimeState(Runtime::disconnected);
        } else if (answer.value()) {
            healthLog().info("Daemon confirms extension is connected");
            self->extensionManager_.setRuntimeState(Runtime::running);
        } else {
            healthLog().error("Daemon reports extension not connected - marking runtime disconnected");
            self->extensionManager_.setRuntimeState(Runtime::disconnected);
        }
        // A monitor that went with the state change has nothing left to run.
        if (*alive != self) return;
        self->verificationRunning_ = false;
        self->runNextVerification();
    });
}

// Empty when there is no main bundle or the embedded extension bundle cannot be opened.
std::optional<std::string> bundledExtensionVersion(const BundleOpener& bundles) {
    const auto main = bundles.mainBundle();
    if (!main) return std::nullopt;
    const std::string path = main->bundlePath() + "/Contents/Library/SystemExtensions/" +
                             std::string(XPCServiceIdentifiers::systemExtension) + ".systemextension";
    const auto copy = bundles.open(path);
    if (!copy) return std::nullopt;
    return copy->shortVersionString();
}

} // namespace pellmark
