/*
 * Owns and runs the extension's start-up. start() creates the health listener, daemon connection
 * and activity batcher, stores them in state_, wires their callbacks, installs notification and
 * SIGTERM observers and makes the first registration attempt. Registration goes through
 * registrationGate_, one generation-tagged request at a time; stale replies are dropped and
 * failures retried at a growing delay. Runtime status is recorded in runtimeStatusState_ before
 * each send and again on each reply, and a successful registration resends whatever that state
 * keeps. Callbacks hold weak pointers, so they do nothing once this object is gone.
 */
#include "extension/ExtensionMain.hpp"

#include <csignal>
#include <utility>

#include "core/model/PellmarkConstants.hpp"
#include "extension/ExtensionLog.hpp"
#include "platform/dispatch/SignalWatch.hpp"

namespace pellmark {

std::shared_ptr<ExtensionMain> ExtensionMain::create(ExtensionEnvironment environment) {
    // Needed because the constructor is private and start() calls weak_from_this, which needs a
    // shared owner.
    return std::shared_ptr<ExtensionMain>(new ExtensionMain(std::move(environment)));
}

ExtensionMain::ExtensionMain(ExtensionEnvironment environment)
    : environment_(std::move(environment)), state_(environment_.classifySignerType) {}

ExtensionMain::~ExtensionMain() {
    // The client's thread calls into the handler: it goes first.
    state_.shutdownCoordinator.reset();
    state_.esClient.reset();
    for (const auto token : notificationTokens_) environment_.notifications->cancel(token);
    // start() may never have run, so the listener and batcher may still be null.
    if (state_.healthListener) state_.healthListener->stop();
    if (state_.activityBatcher) state_.activityBatcher->stop();
}

void ExtensionMain::start() {
    extensionLog().info("PellmarkExtension starting with local rule evaluation");
    // A start begins with cleared status, registration generations back to zero and no automatic
    // retries left from an earlier run.
    runtimeStatusState_.reset();
    registrationGate_.resetAll();
    abandonAutomaticRetries();
    std::weak_ptr<ExtensionMain> weak = weak_from_this();

    auto listener = DaemonHealthListener::create(*environment_.ioLoop, environment_.daemonRequirement,
                                                 DaemonHealthListener::defaultUnhealthyThreshold);
    listener->setRuleSyncDelegate(state_.ruleCache);
    listener->setOnDaemonIdentity([weak](std::int32_t pid, std::uint32_t pidVersion) {
        if (auto self = weak.lock()) self->state_.protectedProcessRegistry.setDaemonIdentity({pid, pidVersion});
    });
    listener->start();
    state_.healthListener = listener;
    extensionLog().info("Health listener started, ready to receive rules from daemon");

    auto connection = ExtensionDaemonConnection::create(*environment_.ioLoop, environment_.daemonRequirement,
                                                        environment_.daemonConnectionOptions);
    // A dropped connection clears the gate, so a reply still in flight is ignored as stale and a
    // later registerHealthEndpoint can begin afresh.
    connection->setConnectionUnavailableHandler([weak] {
        if (auto self = weak.lock()) self->registrationGate_.reset();
    });
    state_.daemonConnection = connection;
    connection->connect();
    extensionLog().info("Connected to daemon XPC service");
    state_.activityBatcher = ActivityBatcher::forConnection(*environment_.batcherExecutor, connection,
                                                            ActivityBatcher::defaultMaxBatchSize,
                                                            ActivityBatcher::defaultFlushInterval);
    state_.activityBatcher->start();
    extensionLog().info("Activity batcher initialized");

    // Cleared before the retry and first-sync hooks are installed, so neither sees a flag left by
    // an earlier start.
    setEsStartAttempted(false);
    listener->setOnEndpointSecurityRetryRequested([weak] {
        if (auto self = weak.lock()) self->requestEndpointSecurityRetry();
    });
    installNotificationHandlers();
    installTerminationWatch();
    // Installed before registration, so it is in place before any rule sync that registration
    // leads to completes.
    state_.ruleCache->setOnFirstSyncComplete([weak] {
        if (auto self = weak.lock()) self->handleFirstSyncComplete();
    });

    registerHealthEndpoint(listener->endpoint(), initialRegistrationDelay);
    connection->checkProtocolVersion();
}

void ExtensionMain::installNotificationHandlers() {
    std::weak_ptr<ExtensionMain> weak = weak_from_this();
    auto& notifications = *environment_.notifications;
    Executor& mainQueue = *environment_.mainQueue;
    Executor& globalQueue = *environment_.globalQueue;
    try {
        notificationTokens_.push_back(
            notifications.registerObserver(fdaRetryNotification, *environment_.ioQueue, [weak, &mainQueue] {
                mainQueue.post([weak] {
                    if (auto self = weak.lock()) self->requestEndpointSecurityRetry();
                });
            }));
        notificationTokens_.push_back(notifications.registerObserver(
            PellmarkConstants::daemonExtensionListenerReadyNotification, *environment_.ioQueue,
            [weak, &globalQueue] {
                globalQueue.post([weak] {
                    auto self = weak.lock();
                    // The null check covers a notification arriving when the listener has not been
                    // stored.
                    if (!self || !self->state_.healthListener) return;
                    extensionLog().info("Daemon extension listener ready - retrying registration immediately");
                    // Back-off is cleared and the delay restarts at 1 s; the gate makes this a
                    // no-op when already registered or in flight.
                    self->state_.daemonConnection->clearReconnectBackoff();
                    self->registerHealthEndpoint(self->state_.healthListener->endpoint(), initialRegistrationDelay);
                });
            }));
    } catch (const NotifyError& error) {
        // Registration still retries on its timer; a retry of the kernel
        // client can still come from the daemon.
        extensionLog().error("Failed to register for notifications: {}", error.what());
    }
}

void ExtensionMain::installTerminationWatch() {
    std::weak_ptr<ExtensionMain> weak = weak_from_this();
    Executor& mainQueue = *environment_.mainQueue;
    terminationWatch_ = watchSignal(*environment_.ioLoop, SIGTERM, [weak, &mainQueue] {
        mainQueue.post([weak] {
            if (auto self = weak.lock()) self->handleUnclaimedTermination();
        });
    });
}

void ExtensionMain::handleUnclaimedTermination() {
    // A coordinator watches SIGTERM as well and does the orderly shutdown.
    if (state_.shutdownCoordinator.load()) return;
    extensionLog().info("SIGTERM without a running ES client - exiting");
    environment_.exitProcess(0);
}

// Registration -------------------------------------------------------------

void ExtensionMain::registerHealthEndpoint(const IpcEndpoint& endpoint, Duration retryDelay) {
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
    std::weak_ptr<ExtensionMain> weak = weak_from_this();
    const std::uint64_t generation = attempt.generation;
    // The generation, endpoint and delay are captured by value, so the reply can be checked
    // against the gate and a failure retried with the same endpoint.
    state_.daemonConnection->registerExtension(endpoint, [weak, generation, endpoint, retryDelay](bool success) {
        if (auto self = weak.lock()) self->handleRegistrationResult(success, generation, endpoint, retryDelay);
    });
}

void ExtensionMain::handleRegistrationResult(bool success, std::uint64_t generation, const IpcEndpoint& endpoint,
                                             Duration retryDelay) {
    if (!registrationGate_.finishAttempt(generation, success)) {
        extensionLog().debug("Ignoring stale health registration result");
        return;
    }
    if (success) {
        extensionLog().info("Health endpoint registered with daemon - waiting for rules sync");
        resendRuntimeStatus();
        return;
    }
    // A failure after waiting 4 s posts the next attempt in 4 s, carrying 8 s as its delay.
    const double seconds = std::chrono::duration<double>(retryDelay).count();
    extensionLog().error("Registration failed, retrying in {:.0f}s", seconds);
    std::weak_ptr<ExtensionMain> weak = weak_from_this();
    const Duration next = nextRegistrationDelay(retryDelay);
    environment_.globalQueue->postAfter(retryDelay, [weak, endpoint, next] {
        if (auto self = weak.lock()) self->registerHealthEndpoint(endpoint, next);
    });
}

ExtensionMain::Duration ExtensionMain::nextRegistrationDelay(Duration delay) {
    // 1 → 2 → … → 32 → min(64, 60) = 60 s, then back to 1 s.
    if (delay >= maximumRegistrationDelay) return initialRegistrationDelay;
    return std::min(delay * 2, maximumRegistrationDelay);
}

// Runtime status -----------------------------------------------------------

void ExtensionMain::reportRuntimeStatus(ExtensionRuntimeStatus status) {
    // Recorded before sending, so the state knows which status is outstanding when the reply
    // comes.
    runtimeStatusState_.recordSending(status);
    const auto& connection = state_.daemonConnection;
    // Before start() there is no connection. The status is then treated as a failed reply, so it
    // stays recorded for resending after a later registration.
    if (!connection) {
        handleRuntimeStatusReply(false, status);
        return;
    }
    std::weak_ptr<ExtensionMain> weak = weak_from_this();
    // status is captured by value, so the reply is recorded against the status that was sent, even
    // if a newer one has been sent since.
    connection->reportEndpointSecurityStatus(status, [weak, status](bool success) {
        if (auto self = weak.lock()) self->handleRuntimeStatusReply(success, status);
    });
}

void ExtensionMain::handleRuntimeStatusReply(bool success, ExtensionRuntimeStatus status) {
    runtimeStatusState_.recordReply(success, status);
    if (!success) extensionLog().error("Failed to report extension runtime status: {}", rawValue(status));
}

void ExtensionMain::resendRuntimeStatus() {
    // Sends only when the state holds a status to resend; after a successful registration this
    // delivers what an earlier attempt could not.
    if (const auto status = runtimeStatusState_.statusToResend()) reportRuntimeStatus(*status);
}

} // namespace pellmark
