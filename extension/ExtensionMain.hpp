// The extension program's life: it starts the health listener through which
// the daemon pushes rules, connects to the daemon, starts the activity
// batcher, registers its health endpoint (one attempt at a time, retried
// with back-off, stale replies ignored), asks the daemon's protocol version
// once, and reports its runtime status, keeping a status that could not be
// delivered for the next registration.
//
// The kernel client is started only once the first complete rule set has
// arrived, so no access is ever decided from an empty rule engine. A start
// refused for want of privilege (Full Disk Access in the product's words)
// is retried after 0.25, 0.5, 1 and 2 s, and again whenever the application
// or the daemon asks. A failed start tears down whatever part of the client
// exists, allowing everything it had pending.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/model/ExtensionRuntimeStatus.hpp"
#include "extension/AuthorisationHandler.hpp"
#include "extension/ExtensionEnvironment.hpp"
#include "extension/ExtensionRegistrationGate.hpp"
#include "extension/ExtensionState.hpp"
#include "extension/RuntimeStatusState.hpp"
#include "platform/dispatch/SignalWatch.hpp"
#include "platform/ipc/IpcEndpoint.hpp"

namespace pellmark {

class ExtensionMain : public std::enable_shared_from_this<ExtensionMain> {
public:
    using Duration = std::chrono::nanoseconds;

    static constexpr const char* fdaRetryNotification = "dev.dromlex.tolvane.extension.fdaRetry";
    // Measured from the failure that scheduled them, not one after another.
    static constexpr std::array<Duration, 4> fullDiskAccessRetryDelays{
        std::chrono::milliseconds(250), std::chrono::milliseconds(500), std::chrono::seconds(1),
        std::chrono::seconds(2)};
    static constexpr Duration initialRegistrationDelay = std::chrono::seconds(1);
    static constexpr Duration maximumRegistrationDelay = std::chrono::seconds(60);

    // The events subscribed, in this order.
    static constexpr std::array<ESKernelEventType, 4> subscribedEvents{
        ESKernelEventType::authOpen, ESKernelEventType::authUnlink, ESKernelEventType::authRename,
        ESKernelEventType::authProcSuspendResume};

    struct FDARetryState {
        std::uint64_t generation = 0;
        bool automaticRetryActive = false;
    };

    static std::shared_ptr<ExtensionMain> create(ExtensionEnvironment environment);
    ~ExtensionMain();
    ExtensionMain(const ExtensionMain&) = delete;
    ExtensionMain& operator=(const ExtensionMain&) = delete;

    // The start-up sequence; once, on the main queue.
    void start();

    // Registration of the health endpoint.
    void registerHealthEndpoint(const IpcEndpoint& endpoint, Duration retryDelay);
    void handleRegistrationResult(bool success, std::uint64_t generation, const IpcEndpoint& endpoint,
                                  Duration retryDelay);
    // The wait after a failed attempt that waited `delay`: double, at most
    // 60 s, and back to 1 s after a 60 s wait.
    static Duration nextRegistrationDelay(Duration delay);

    // Runtime status.
    void reportRuntimeStatus(ExtensionRuntimeStatus status);
    void handleRuntimeStatusReply(bool success, ExtensionRuntimeStatus status);
    void resendRuntimeStatus();

    // The kernel client.
    void handleFirstSyncComplete();
    void startEndpointSecurityIfNeeded();
    void requestEndpointSecurityRetry();
    void clearKernelCaches();
    void tearDownESClient();
    static ExtensionRuntimeStatus runtimeStatusFor(const std::exception& error);

    // SIGTERM when no coordinator holds it (before the first start and
    // after a teardown): nothing can be pending without a client, so the
    // process just ends.
    void handleUnclaimedTermination();

    ExtensionState& state() { return state_; }
    AuthorisationHandler& authorisationHandler() { return handler_; }
    ExtensionRegistrationGate& registrationGate() { return registrationGate_; }
    const RuntimeStatusState& runtimeStatusState() const { return runtimeStatusState_; }
    FDARetryState fdaRetryState() const;
    bool esStartAttempted() const;

private:
    explicit ExtensionMain(ExtensionEnvironment environment);

    void startEndpointSecurity(const std::shared_ptr<PendingAuthStore>& store);
    void handleEndpointSecurityStartFailure(const std::exception& error);
    void scheduleFullDiskAccessRetries();
    void abandonAutomaticRetries();
    void setEsStartAttempted(bool value);
    void installNotificationHandlers();
    void installTerminationWatch();

    const ExtensionEnvironment environment_;
    ExtensionState state_;
    AuthorisationHandler handler_{state_};
    ExtensionRegistrationGate registrationGate_;
    RuntimeStatusState runtimeStatusState_;

    mutable std::mutex fdaRetryLock_;
    FDARetryState fdaRetryState_; // guarded by fdaRetryLock_

    mutable std::mutex esStartAttemptedLock_;
    bool esStartAttempted_ = false; // guarded by esStartAttemptedLock_

    // Kept for the life of the process.
    std::vector<NotificationCenter::Token> notificationTokens_;
    SignalWatch terminationWatch_;
};

} // namespace pellmark
