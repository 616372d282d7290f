// Learns from the daemon whether the installed extension runs and is linked
// to it, and records that as the extension's runtime state: a verification
// whenever the extension is reported installed, a poll every 5 s once it
// runs, and a fresh verification when the connection to the daemon is lost
// while it ran. Compares the installed extension's version with the
// application's copy and publishes a mismatch. Drives itself from the
// extension manager's publishers, the connection's invalidations and its
// own timer; runs on the application's main executor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/publish/CurrentValueSubject.hpp"
#include "app/lifecycle/ExtensionManager.hpp"
#include "app/lifecycle/TimerFactory.hpp"
#include "platform/bundle/BundleOpener.hpp"
#include "xpc/app/AppDaemonConnectionProtocol.hpp"

namespace pellmark {

class AppExtensionHealthMonitor {
public:
    struct VersionMismatch {
        std::string installed;
        std::string bundled;
        bool operator==(const VersionMismatch&) const = default;
    };
    struct UnhealthyReason {
        enum class Kind { versionMismatch, xpcInvalidated, recoveryFailed };
        Kind kind;
        // Only for versionMismatch.
        VersionMismatch versions;
        bool operator==(const UnhealthyReason&) const = default;
    };

    static constexpr TimerFactory::Interval pollInterval = std::chrono::seconds(5);
    static constexpr std::int64_t maxRecoveryAttempts = 3;

    // The version of the application's copy of the extension, read at each
    // installed-version value; nothing when it cannot be read.
    using BundledVersionReader = std::function<std::optional<std::string>()>;

    // Subscribes at once; the manager's publishers hand their current
    // values, so the install-state, runtime-state and installed-version
    // handlers run during construction. Invalidations are followed one
    // turn of `mainExecutor` later.
    AppExtensionHealthMonitor(ExtensionManagerProtocol& extensionManager,
                              AppDaemonConnectionProtocol& daemonConnection, TimerFactory& timers,
                              Executor& mainExecutor, BundledVersionReader bundledVersion);
    ~AppExtensionHealthMonitor();

    std::int64_t recoveryAttemptCount() const { return recoveryAttemptCount_.value(); }
    bool isMonitoring() const { return isMonitoring_.value(); }
    const std::optional<UnhealthyReason>& lastUnhealthyReason() const { return lastUnhealthyReason_.value(); }
    const std::optional<VersionMismatch>& versionMismatch() const { return versionMismatch_.value(); }

    Publisher<std::int64_t>& recoveryAttemptCountPublisher() { return recoveryAttemptCount_; }
    Publisher<bool>& isMonitoringPublisher() { return isMonitoring_; }
    Publisher<std::optional<UnhealthyReason>>& lastUnhealthyReasonPublisher() { return lastUnhealthyReason_; }
    Publisher<std::optional<VersionMismatch>>& versionMismatchPublisher() { return versionMismatch_; }
    // Fires when a connection loss finds the recovery attempts used up.
    Publisher<Nothing>& recoveryFailedPublisher() { return recoveryFailed_; }

    void startMonitoring();
    void stopMonitoring();

private:
    void installStateChanged(ExtensionInstallState state);
    void runtimeStateChanged(ExtensionRuntimeState state);
    void connectionInvalidated();
    void installedVersionChanged(const std::optional<std::string>& installed);
    void poll();
    // `installedByReport`: the caller was told "installed" itself.
    void scheduleVerification(bool markVerifying, bool installedByReport = false);
    void runNextVerification();

    ExtensionManagerProtocol& extensionManager_;
    AppDaemonConnectionProtocol& daemonConnection_;
    TimerFactory& timers_;
    const BundledVersionReader bundledVersion_;
    std::shared_ptr<CancellableTimer> pollTimer_;
    CurrentValueSubject<std::int64_t> recoveryAttemptCount_{0};
    CurrentValueSubject<bool> isMonitoring_{false};
    CurrentValueSubject<std::optional<UnhealthyReason>> lastUnhealthyReason_{std::nullopt};
    CurrentValueSubject<std::optional<VersionMismatch>> versionMismatch_{std::nullopt};
    Subject<Nothing> recoveryFailed_;
    // Verifications run one after another, in the order they were
    // scheduled: at most one daemon query is outstanding.
    std::int64_t queuedVerifications_ = 0;
    bool verificationRunning_ = false;
    std::shared_ptr<AppExtensionHealthMonitor*> alive_;
    Subscription installStateSubscription_;
    Subscription runtimeStateSubscription_;
    Subscription invalidationSubscription_;
    Subscription interruptionSubscription_;
    Subscription installedVersionSubscription_;
};

// The version of the extension copy the application carries: the main
// bundle's "Contents/Library/SystemExtensions/<extension>.systemextension".
std::optional<std::string> bundledExtensionVersion(const BundleOpener& bundles);

} // namespace pellmark
