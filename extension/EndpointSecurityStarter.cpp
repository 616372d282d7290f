/*
 * Runs each attempt to bring up the kernel client. startEndpointSecurityIfNeeded lets one attempt
 * through behind a flag and publishes a fresh pending store; startEndpointSecurity then creates,
 * mutes, protects, arms and subscribes the client, and a throw anywhere in that sequence lands in
 * handleEndpointSecurityStartFailure. A failure tears down what was built and reports its status;
 * only when creation was refused for want of privilege does it post a timed retry series. Each
 * series carries a generation number, and abandonAutomaticRetries bumps it so that timers still to
 * fire return without trying.
 */
#include "extension/EndpointSecurityStarter.hpp"

#include "core/model/PellmarkConstants.hpp"
#include "extension/ESClientError.hpp"
#include "extension/ExtensionLog.hpp"
#include "extension/ShutdownActions.hpp"
#include "xpc/CurrentProcessIdentity.hpp"

namespace pellmark {

// Construction goes only through here, so the starter is always owned by a shared_ptr;
// weak_from_this in the start and retry paths depends on that.
std::shared_ptr<EndpointSecurityStarter> EndpointSecurityStarter::create(
    ExtensionEnvironment environment, std::shared_ptr<ExtensionState> state,
    std::shared_ptr<AuthorisationHandler> handler, std::shared_ptr<RuntimeStatusReporter> runtimeStatus) {
    return std::shared_ptr<EndpointSecurityStarter>(new EndpointSecurityStarter(
        std::move(environment), std::move(state), std::move(handler), std::move(runtimeStatus)));
}

EndpointSecurityStarter::EndpointSecurityStarter(ExtensionEnvironment environment,
                                                 std::shared_ptr<ExtensionState> state,
                                                 std::shared_ptr<AuthorisationHandler> handler,
                                                 std::shared_ptr<RuntimeStatusReporter> runtimeStatus)
    : environment_(std::move(environment)),
      state_(std::move(state)),
      handler_(std::move(handler)),
      runtimeStatus_(std::move(runtimeStatus)) {}

EndpointSecurityStarter::~EndpointSecurityStarter() {
    // The client's thread calls into the handler: it goes first.
    releaseESClient();
}

void EndpointSecurityStarter::handleFirstSyncComplete() {
    extensionLog().info("Initial rule sync complete - starting ES client");
    startEndpointSecurityIfNeeded();
}

void EndpointSecurityStarter::startEndpointSecurityIfNeeded() {
    {
        std::lock_guard lock(esStartAttemptedLock_);
        // The flag stays set after a success. Only a failure, a timed retry, a request or reset
        // clears it, so repeated calls after a start return here.
        if (esStartAttempted_) return;
        esStartAttempted_ = true;
    }
    // A retry asked for while a client runs keeps it: replacing a working
    // client would only open a window in which nothing is guarded. The
    // daemon is told the state again.
    if (const auto running = state_->esClient.load(); running && running->isLive()) {
        extensionLog().info("ES client already running - keeping it");
        runtimeStatus_->reportRuntimeStatus(ExtensionRuntimeStatus::ready);
        return;
    }

    // Published before the client is created, so the first delivered event already finds this
    // attempt's store, and a teardown after a failure answers what it holds.
    auto store = std::make_shared<PendingAuthStore>();
    state_->pendingAuthStore.store(store);
    try {
        startEndpointSecurity(store);
    } catch (const std::exception& error) {
        handleEndpointSecurityStartFailure(error);
        return;
    }
    // A success ends any timed series, so its remaining timers do nothing.
    abandonAutomaticRetries();
    runtimeStatus_->reportRuntimeStatus(ExtensionRuntimeStatus::ready);
    // Failing to post the notification is only logged; the start still counts.
    try {
        environment_.notifications->post(PellmarkConstants::esReadyDarwinNotification);
    } catch (const NotifyError& error) {
        extensionLog().error("Failed to post {}: {}", PellmarkConstants::esReadyDarwinNotification, error.what());
    }
    extensionLog().info("ES client started - listening for AUTH events");
}

void EndpointSecurityStarter::startEndpointSecurity(const std::shared_ptr<PendingAuthStore>& store) {
    AuthorisationHandler* handler = handler_.get();
    auto client = RealESClient::create(
        *environment_.endpointSecurity, [handler](const ESMessage& message) { handler->handleAuthMessage(message); },
        [handler](const ESMessage& message, const RealESClient& through) {
            return handler->answerEarly(message, through);
        });
    // Stored before muting and subscribing, so if any later step throws, tearDownESClient still
    // finds the client and answers its pending events.
    state_->esClient.store(client);

    std::weak_ptr<EndpointSecurityStarter> weak = weak_from_this();
    // A weak pointer, so the rule cache's callback neither keeps the starter alive nor acts after
    // it is gone.
    state_->ruleCache->setOnESCacheShouldClear([weak] {
        if (auto self = weak.lock()) self->clearKernelCaches();
    });
    client->muteOwnProcess();
    client->muteSystemCriticalPaths();

    const ProcessInstance own = CurrentProcessIdentity::pidAndVersion();
    state_->protectedProcessRegistry.setOwnIdentity({own.pid, own.pidVersion});

    if (const auto& pointer = client->clientPointer()) {
        auto actions = std::make_shared<RealShutdownActions>(pointer, environment_.exitProcess);
        auto coordinator = std::make_shared<ShutdownCoordinator>(store, actions, log::logger("shutdown"));
        coordinator->installSignalHandler(*environment_.ioLoop, *environment_.mainQueue);
        coordinator->installDarwinNotificationHandler(*environment_.notifications, *environment_.ioQueue,
                                                      *environment_.mainQueue);
        state_->shutdownCoordinator.store(coordinator);
        extensionLog().info("Shutdown coordinator initialized");
    } else {
        extensionLog().error("No ES client pointer - shutdown coordinator not initialized");
    }

    // Subscribing comes last, so the mutes, the extension's own identity and the shutdown
    // coordinator are in place before any event is delivered.
    client->subscribe(subscribedEvents);
}

void EndpointSecurityStarter::handleEndpointSecurityStartFailure(const std::exception& error) {
    // Teardown comes first, so events pending on the failed client are allowed at once; the flag
    // is then cleared so that a later attempt is let through.
    tearDownESClient();
    const ExtensionRuntimeStatus status = runtimeStatusFor(error);
    runtimeStatus_->reportRuntimeStatus(status);
    setEsStartAttempted(false);
    if (status == ExtensionRuntimeStatus::fullDiskAccessNotGranted) {
        scheduleFullDiskAccessRetries();
    } else {
        abandonAutomaticRetries();
    }
    extensionLog().error("Failed to start ES client: {}", error.what());
}

ExtensionRuntimeStatus EndpointSecurityStarter::runtimeStatusFor(const std::exception& error) {
    // Example: a creation failure with errNotPermitted gives fullDiskAccessNotGranted. Any other
    // kind, any other result and any exception that is not a client error give startupFailed.
    const auto* clientError = dynamic_cast<const ESClientError*>(&error);
    if (clientError && clientError->kind() == ESClientError::Kind::clientCreationFailed &&
        clientError->code() == static_cast<std::int64_t>(ESNewClientResult::errNotPermitted)) {
        return ExtensionRuntimeStatus::fullDiskAccessNotGranted;
    }
    return ExtensionRuntimeStatus::startupFailed;
}

void EndpointSecurityStarter::scheduleFullDiskAccessRetries() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(fdaRetryLock_);
        // Failures of the series' own attempts return here, so they never start a second series
        // alongside it.
        if (fdaRetryState_.automaticRetryActive) return; // a series is under way
        fdaRetryState_.automaticRetryActive = true;
        generation = ++fdaRetryState_.generation;
    }
    std::weak_ptr<EndpointSecurityStarter> weak = weak_from_this();
    for (const Duration delay : fullDiskAccessRetryDelays) {
        environment_.mainQueue->postAfter(delay, [weak, generation] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->fdaRetryLock_);
                // Example: a timer posted with generation 3 finds 4 after abandonAutomaticRetries
                // and returns without trying.
                if (self->fdaRetryState_.generation != generation) return;
            }
            // The flag is cleared first, or an earlier attempt's mark would refuse this one.
            self->setEsStartAttempted(false);
            self->startEndpointSecurityIfNeeded();
        });
    }
}

void EndpointSecurityStarter::requestEndpointSecurityRetry() {
    // Abandoning first means the explicit attempt is not followed by stale timed ones.
    abandonAutomaticRetries();
    setEsStartAttempted(false);
    startEndpointSecurityIfNeeded();
}

void EndpointSecurityStarter::reset() {
    abandonAutomaticRetries();
    setEsStartAttempted(false);
}

void EndpointSecurityStarter::abandonAutomaticRetries() {
    std::lock_guard lock(fdaRetryLock_);
    fdaRetryState_.automaticRetryActive = false;
    ++fdaRetryState_.generation;
}

void EndpointSecurityStarter::setEsStartAttempted(bool value) {
    std::lock_guard lock(esStartAttemptedLock_);
    esStartAttempted_ = value;
}

bool EndpointSecurityStarter::esStartAttempted() const {
    std::lock_guard lock(esStartAttemptedLock_);
    return esStartAttempted_;
}

EndpointSecurityStarter::FDARetryState EndpointSecurityStarter::fdaRetryState() const {
    std::lock_guard lock(fdaRetryLock_);
    return fdaRetryState_;
}

void EndpointSecurityStarter::clearKernelCaches() {
    if (const auto client = state_->esClient.load()) client->clearCache();
    // The signer classes are cleared along with the kernel's cache, so neither keeps what was
    // learned under the old policy.
    if (state_->refinedSignerTypeCache) state_->refinedSignerTypeCache->clear();
}

void EndpointSecurityStarter::tearDownESClient() {
    const auto client = state_->esClient.load();
    if (!client) {
        extensionLog().info("tearDownESClient: no ES client to tear down");
        return;
    }
    const auto store = state_->pendingAuthStore.load();
    // Pending events are allowed, uncached, only when both the store and the client's pointer
    // exist; without either, nothing is answered here.
    if (const auto& pointer = client->clientPointer(); store && pointer) {
        const std::size_t count =
            store->respondAllAndClear([&pointer](const ESMessage& message) { respondAllowUncached(*pointer, message); });
        extensionLog().info("Responded ALLOW to {} pending AUTH events before teardown", count);
    }
    state_->esClient.reset();
    state_->shutdownCoordinator.reset();
}

void EndpointSecurityStarter::releaseESClient() {
    state_->shutdownCoordinator.reset();
    state_->esClient.reset();
}

} // namespace pellmark
