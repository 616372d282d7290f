// The extension program's life, driving the objects the composition root
// built: it starts the health listener through which the daemon pushes
// rules, connects to the daemon, starts the activity batcher, registers its
// health endpoint (one attempt at a time, retried with back-off, stale
// replies ignored) and asks the daemon's protocol version once. The first
// complete rule set and every request of a retry go to the kernel client's
// starter; the status the daemon could not take is sent again after each
// successful registration. A SIGTERM with no kernel client running ends the
// process; with one running, its shutdown coordinator stops it in order.
//
// Letting the lifecycle go stops everything it started.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "extension/EndpointSecurityStarter.hpp"
#include "extension/ExtensionEnvironment.hpp"
#include "extension/ExtensionRegistrationGate.hpp"
#include "extension/ExtensionState.hpp"
#include "extension/RuntimeStatusReporter.hpp"
#include "platform/dispatch/SignalWatch.hpp"
#include "platform/ipc/IpcEndpoint.hpp"
#include "platform/notify/NotificationCenter.hpp"

namespace pellmark {

class ExtensionLifecycle : public std::enable_shared_from_this<ExtensionLifecycle> {
public:
    using Duration = std::chrono::nanoseconds;

    static constexpr const char* fdaRetryNotification = "dev.dromlex.tolvane.extension.fdaRetry";
    static constexpr Duration initialRegistrationDelay = std::chrono::seconds(1);
    static constexpr Duration maximumRegistrationDelay = std::chrono::seconds(60);

    static std::shared_ptr<ExtensionLifecycle> create(ExtensionEnvironment environment,
                                                      std::shared_ptr<ExtensionState> state,
                                                      std::shared_ptr<RuntimeStatusReporter> runtimeStatus,
                                                      std::shared_ptr<EndpointSecurityStarter> endpointSecurity);
    ~ExtensionLifecycle();
    ExtensionLifecycle(const ExtensionLifecycle&) = delete;
    ExtensionLifecycle& operator=(const ExtensionLifecycle&) = delete;

    // The start-up sequence; once, on the main queue.
    void start();

    // Registration of the health endpoint.
    void registerHealthEndpoint(const IpcEndpoint& endpoint, Duration retryDelay);
    void handleRegistrationResult(bool success, std::uint64_t generation, const IpcEndpoint& endpoint,
                                  Duration retryDelay);
    // The wait after a failed attempt that waited `delay`: double, at most
    // 60 s, and back to 1 s after a 60 s wait.
    static Duration nextRegistrationDelay(Duration delay);

    // SIGTERM when no coordinator holds it (before the first start and
    // after a teardown): nothing can be pending without a client, so the
    // process just ends.
    void handleUnclaimedTermination();

    ExtensionRegistrationGate& registrationGate() { return registrationGate_; }

private:
    ExtensionLifecycle(ExtensionEnvironment environment, std::shared_ptr<ExtensionState> state,
                       std::shared_ptr<RuntimeStatusReporter> runtimeStatus,
                       std::shared_ptr<EndpointSecurityStarter> endpointSecurity);

    void installNotificationHandlers();
    void installTerminationWatch();

    const ExtensionEnvironment environment_;
    const std::shared_ptr<ExtensionState> state_;
    const std::shared_ptr<RuntimeStatusReporter> runtimeStatus_;
    const std::shared_ptr<EndpointSecurityStarter> endpointSecurity_;
    ExtensionRegistrationGate registrationGate_;

    // Kept for the life of the process.
    std::vector<NotificationCenter::Token> notificationTokens_;
    SignalWatch terminationWatch_;
};

} // namespace pellmark
