/*
 * Drives start-up over objects built elsewhere. start() wires callbacks into the health listener,
 * daemon connection and rule cache, starts them, installs notification and SIGTERM observers and
 * makes the first registration attempt. Each attempt passes registrationGate_, which admits one
 * request at a time and tags it with a generation. handleRegistrationResult drops replies the gate
 * calls stale and reschedules failures with a growing delay. Callbacks hold only weak pointers, so
 * they do nothing once the lifecycle is gone; kernel-client work goes to the
 * EndpointSecurityStarter and status resends to the RuntimeStatusReporter.
 */
#include "extension/ExtensionLifecycle.hpp"

#include <csignal>
#include <utility>

#include "core/model/PellmarkConstants.hpp"
#include "extension/ExtensionLog.hpp"
#include "platform/dispatch/SignalWatch.hpp"

namespace pellmark {

std::shared_ptr<ExtensionLifecycle> ExtensionLifecycle::create(
    ExtensionEnvironment environment, std::shared_ptr<ExtensionState> state,
    std::shared_ptr<RuntimeStatusReporter> runtimeStatus, std::shared_ptr<EndpointSecurityStarter> endpointSecurity) {
    // The constructor is private, and weak_from_this in start() needs a shared owner, so create is
    // the way to build one.
    return std::shared_ptr<ExtensionLifecycle>(new ExtensionLifecycle(
        std::move(environment), std::move(state), std::move(runtimeStatus), std::move(endpointSecurity)));
}

ExtensionLifecycle::ExtensionLifecycle(ExtensionEnvironment environment, std::shared_ptr<ExtensionState> state,
                                       std::shared_ptr<RuntimeStatusReporter> runtimeStatus,
                                       std::shared_ptr<EndpointSecurityStarter> endpointSecurity)
    : environment_(std::move(environment)),
      state_(std::move(state)),
      runtimeStatus_(std::move(runtimeStatus)),
      endpointSecurity_(std::move(endpointSecurity)) {}

ExtensionLifecycle::~ExtensionLifecycle() {
    // The client's thread calls into the handler: it goes first.
    endpointSecurity_->releaseESClient();
    // Cancelling stops further notifications; a callback already queued finds its weak pointer
    // expired once destruction has begun and returns without effect.
    for (const auto token : notificationTokens_) environment_.notifications->cancel(token);
    state_->healthListener->stop();
    state_->activityBatcher->stop();
}

void ExtensionLifecycle::start() {
    extensionLog().info("PellmarkExtension starting with local rule evaluation");
    // Status reporter, gate (generations back to zero) and kernel-client starter are reset first,
    // so nothing from an earlier run carries into this one.
    runtimeStatus_->reset();
    registrationGate_.resetAll();
    endpointSecurity_->reset();
    std::weak_ptr<ExtensionLifecycle> weak = weak_from_this();

    const auto& listener = state_->healthListener;
    listener->setRuleSyncDelegate(state_->ruleCache);
    listener->setOnDaemonIdentity([weak](std::int32_t pid, std::uint32_t pidVersion) {
        if (auto self = weak.lock()) self->state_->protectedProcessRegistry.setDaemonIdentity({pid, pidVersion});
    });
    listener->start();
    extensionLog().info("Health listener started, ready to receive rules from daemon");

    const auto& connection = state_->daemonConnection;
    // A dropped connection clears the gate. A reply still on its way then fails finishAttempt and
    // is ignored, and a later registerHealthEndpoint, for example from the listener-ready
    // notification, can begin afresh.
    connection->setConnectionUnavailableHandler([weak] {
        if (auto self = weak.lock()) self->registrationGate_.reset();
    });
    connection->connect();
    extensionLog().info("Connected to daemon XPC service");
    state_->activityBatcher->start();
    extensionLog().info("Activity batcher initialized");

    listener->setOnEndpointSecurityRetryRequested([weak] {
        if (auto self = weak.lock()) self->endpointSecurity_->requestEndpointSecurityRetry();
    });
    installNotificationHandlers();
    installTerminationWatch();
    // Set before the endpoint is registered, so the hook is in place before any rule sync that
    // registration leads to completes.
    state_->ruleCache->setOnFirstSyncComplete([weak] {
        if (auto self = weak.lock()) self->endpointSecurity_->handleFirstSyncComplete();
    });

    registerHealthEndpoint(listener->endpoint(), initialRegistrationDelay);
    connection->checkProtocolVersion();
}

void ExtensionLifecycle::installNotificationHandlers() {
    std::weak_ptr<ExtensionLifecycle> weak = weak_from_this();
    auto& notifications = *environment_.notifications;
    Executor& mainQueue = *environment_.mainQueue;
    Executor& globalQueue = *environment_.globalQueue;
    try {
        notificationTokens_.push_back(
            notifications.registerObserver(fdaRetryNotification, *environment_.ioQueue, [weak, &mainQueue] {
                mainQueue.post([weak] {
                    if (auto self = weak.lock()) self->endpointSecurity_->requestEndpointSecurityRetry();
                });
            }));
        notificationTokens_.push_back(notifications.registerObserver(
            PellmarkConstants::daemonExtensionListenerReadyNotification, *environment_.ioQueue,
            [weak, &globalQueue] {
                globalQueue.post([weak] {
                    auto self = weak.lock();
                    if (!self) return;
                    extensionLog().info("Daemon extension listener ready - retrying registration immediately");
                    // The daemon is listening now, so the back-off is cleared and the delay
                    // restarts at 1 s; the gate makes this a no-op when already registered or in
                    // flight.
                    self->state_->daemonConnection->clearReconnectBackoff();
                    self->registerHealthEndpoint(self->state_->healthListener->endpoint(), initialRegistrationDelay);
                });
            }));
    } catch (const NotifyError& error) {
        // Registration still retries on its timer; a retry of the kernel
        // client can still come from the daemon.
        extensionLog().error("Failed to register for notifications: {}", error.what());
    }
}

void ExtensionLifecycle::installTerminationWatch() {
    std::weak_ptr<ExtensionLifecycle> weak = weak_from_this();
    Executor& mainQueue = *environment_.mainQueue;
    terminationWatch_ = watchSignal(*environment_.ioLoop, SIGTERM, [weak, &mainQueue] {
        mainQueue.post([weak] {
            if (auto self = weak.lock()) self->handleUnclaimedTermination();
        });
    });
}

void ExtensionLifecycle::handleUnclaimedTermination() {
    // A coordinator watches SIGTERM as well and does the orderly shutdown.
    if (state_->shutdownCoordinator.load()) return;
    extensionLog().info("SIGTERM without a running ES client - exiting");
    environment_.exitProcess(0);
}

// Registration -------------------------------------------------------------

void ExtensionLifecycle::registerHealthEndpoint(const IpcEndpoint& endpoint, Duration retryDelay) {
    const auto attempt = registrationGate_.beginAttempt();
    switch (attempt.kind) {
    case ExtensionRegistrationGate::Attempt::Kind::alreadyRegistered:
        extensionLog().debug("Health endpoint already registered - skipping duplicate attempt");
        return;
    case ExtensionRegistrationGate::Attempt::Kind::alreadyInFlight:
        extensionLog().debug("Health registration already in flight - skipping duplicate attempt");
        return;
    case ExtensionRegistrationGate::Attempt::Kind::begin:
        break;
    }
    std::weak_ptr<ExtensionLifecycle> weak = weak_from_this();
    const std::uint64_t generation = attempt.generation;
    // Endpoint, delay and generation are copied into the reply callback, so the reply can be
    // matched against the gate and a failure retried with the same endpoint.
    state_->daemonConnection->registerExtension(endpoint, [weak, generation, endpoint, retryDelay](bool success) {
        if (auto self = weak.lock()) self->handleRegistrationResult(success, generation, endpoint, retryDelay);
    });
}

void ExtensionLifecycle::handleRegistrationResult(bool success, std::uint64_t generation, const IpcEndpoint& endpoint,
                                                  Duration retryDelay) {
    if (!registrationGate_.finishAttempt(generation, success)) {
        extensionLog().debug("Ignoring stale health registration result");
        return;
    }
    if (success) {
        extensionLog().info("Health endpoint registered with daemon - waiting for rules sync");
        runtimeStatus_->resendRuntimeStatus();
        return;
    }
    // retryDelay is the wait before the next attempt and next is the wait after that. A failure
    // with retryDelay 1 s posts an attempt in 1 s that, if it fails too, waits 2 s.
    const double seconds = std::chrono::duration<double>(retryDelay).count();
    extensionLog().error("Registration failed, retrying in {:.0f}s", seconds);
    std::weak_ptr<ExtensionLifecycle> weak = weak_from_this();
    const Duration next = nextRegistrationDelay(retryDelay);
    environment_.globalQueue->postAfter(retryDelay, [weak, endpoint, next] {
        if (auto self = weak.lock()) self->registerHealthEndpoint(endpoint, next);
    });
}

ExtensionLifecycle::Duration ExtensionLifecycle::nextRegistrationDelay(Duration delay) {
    // The waits run 1, 2, 4, 8, 16, 32, then min(64, 60) = 60 s; a failure after the 60 s wait
    // starts again at 1 s.
    if (delay >= maximumRegistrationDelay) return initialRegistrationDelay;
    return std::min(delay * 2, maximumRegistrationDelay);
}

} // namespace pellmark
