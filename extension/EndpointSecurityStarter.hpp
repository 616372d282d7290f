// The kernel client's start attempts, their retries and their teardown.
//
// The client is started only once the first complete rule set has arrived,
// so no access is ever decided from an empty rule engine. Each attempt gets
// a fresh pending store; a started client is muted for the extension itself
// and the critical system programs, armed with its own shutdown coordinator
// and subscribed, and its state goes to the daemon. A start refused for want
// of privilege (Full Disk Access in the product's words) is retried after
// 0.25, 0.5, 1 and 2 s, and again whenever the application or the daemon
// asks. A failed start tears down whatever part of the client exists,
// allowing everything it had pending.
//
// Attempts come on the main queue (the timed retries, the application's
// request) and on the queue of the daemon's link (the first rule set, the
// daemon's request); a flag lets one through at a time.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "core/model/ExtensionRuntimeStatus.hpp"
#include "extension/AuthorisationHandler.hpp"
#include "extension/ExtensionEnvironment.hpp"
#include "extension/ExtensionState.hpp"
#include "extension/RuntimeStatusReporter.hpp"

namespace pellmark {

class EndpointSecurityStarter : public std::enable_shared_from_this<EndpointSecurityStarter> {
public:
    using Duration = std::chrono::nanoseconds;

    // Measured from the failure that scheduled them, not one after another.
    static constexpr std::array<Duration, 4> fullDiskAccessRetryDelays{
        std::chrono::milliseconds(250), std::chrono::milliseconds(500), std::chrono::seconds(1),
        std::chrono::seconds(2)};

    // The events subscribed, in this order.
    static constexpr std::array<ESKernelEventType, 4> subscribedEvents{
        ESKernelEventType::authOpen, ESKernelEventType::authUnlink, ESKernelEventType::authRename,
        ESKernelEventType::authProcSuspendResume};

    struct FDARetryState {
        std::uint64_t generation = 0;
        bool automaticRetryActive = false;
    };

    // The clients deliver to `handler`, which reads `state`.
    static std::shared_ptr<EndpointSecurityStarter> create(ExtensionEnvironment environment,
                                                           std::shared_ptr<ExtensionState> state,
                                                           std::shared_ptr<AuthorisationHandler> handler,
                                                           std::shared_ptr<RuntimeStatusReporter> runtimeStatus);
    ~EndpointSecurityStarter();
    EndpointSecurityStarter(const EndpointSecurityStarter&) = delete;
    EndpointSecurityStarter& operator=(const EndpointSecurityStarter&) = delete;

    void handleFirstSyncComplete();
    void startEndpointSecurityIfNeeded();
    // Asked by the application or the daemon: ends any automatic series and
    // tries once now.
    void requestEndpointSecurityRetry();
    // Back to the first state: no attempt made, no series under way; for
    // start-up only.
    void reset();
    void clearKernelCaches();
    // Allows everything pending, then lets the client and its coordinator go.
    void tearDownESClient();
    // Lets the client and its coordinator go without answering anything:
    // the process is ending, and the layer allows what nobody answered.
    void releaseESClient();
    static ExtensionRuntimeStatus runtimeStatusFor(const std::exception& error);

    FDARetryState fdaRetryState() const;
    bool esStartAttempted() const;

private:
    EndpointSecurityStarter(ExtensionEnvironment environment, std::shared_ptr<ExtensionState> state,
                            std::shared_ptr<AuthorisationHandler> handler,
                            std::shared_ptr<RuntimeStatusReporter> runtimeStatus);

    void startEndpointSecurity(const std::shared_ptr<PendingAuthStore>& store);
    void handleEndpointSecurityStartFailure(const std::exception& error);
    void scheduleFullDiskAccessRetries();
    // Timers of the current series that have not fired yet do nothing.
    void abandonAutomaticRetries();
    void setEsStartAttempted(bool value);

    const ExtensionEnvironment environment_;
    // The handler reads the state: it is declared after it, to go first.
    const std::shared_ptr<ExtensionState> state_;
    const std::shared_ptr<AuthorisationHandler> handler_;
    const std::shared_ptr<RuntimeStatusReporter> runtimeStatus_;

    mutable std::mutex fdaRetryLock_;
    FDARetryState fdaRetryState_; // guarded by fdaRetryLock_

    mutable std::mutex esStartAttemptedLock_;
    bool esStartAttempted_ = false; // guarded by esStartAttemptedLock_
};

} // namespace pellmark
