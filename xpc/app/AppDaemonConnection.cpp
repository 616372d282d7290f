// Making, losing and resetting the connection to the daemon.
#include "xpc/app/AppDaemonConnection.hpp"

#include <stdexcept>

#include "xpc/AppDaemonProtocol.hpp"
#include "xpc/AppStreamProtocol.hpp"
#include "xpc/ExportedProtocolObject.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"
#include "xpc/app/AppDaemonConnectionRequestCore.hpp"

namespace pellmark {

// Checks the arguments before any object exists, then fills in the defaults the rest of the class
// relies on. With no path it uses the daemon's service socket, and with no clock it uses the
// continuous clock, so options_.clock is never empty later. The constructor is private, so the
// object is built with new inside a shared_ptr, which shared_from_this needs.
std::shared_ptr<AppDaemonConnection> AppDaemonConnection::create(Executor& actor, Executor& main,
                                                                 std::shared_ptr<AppDaemonProxy> proxy,
                                                                 StreamingConfiguration streamingConfig,
                                                                 Duration requestTimeout,
                                                                 std::shared_ptr<Sleeper> retrySleeper,
                                                                 Options options) {
    if (requestTimeout <= Duration::zero()) throw std::invalid_argument("requestTimeout must be above zero");
    if (!retrySleeper) throw std::invalid_argument("The daemon connection needs a retry sleeper");
    // An injected proxy takes the place of the socket, so the loop and the peer requirement are
    // required only when no proxy is given.
    if (!proxy && (!options.loop || !options.daemonRequirement)) {
        throw std::invalid_argument("The daemon connection needs an event loop and a peer requirement");
    }
    if (options.socketPath.empty()) options.socketPath = XPCServiceIdentifiers::serviceSocketPath(XPCServiceIdentifiers::daemon);
    if (!options.clock) options.clock = [] { return ContinuousClock::now(); };
    return std::shared_ptr<AppDaemonConnection>(new AppDaemonConnection(
        actor, main, std::move(proxy), streamingConfig, requestTimeout, std::move(retrySleeper), std::move(options)));
}

AppDaemonConnection::AppDaemonConnection(Executor& actor, Executor& main, std::shared_ptr<AppDaemonProxy> proxy,
                                         StreamingConfiguration streamingConfig, Duration requestTimeout,
                                         std::shared_ptr<Sleeper> retrySleeper, Options options)
    : actor_(actor), main_(main), mockProxy_(std::move(proxy)), streamingConfig_(streamingConfig),
      requestTimeout_(requestTimeout), retrySleeper_(std::move(retrySleeper)), options_(std::move(options)) {}

AppDaemonConnection::~AppDaemonConnection() {
    // A live connection keeps itself alive; it ends with its owner.
    if (connection_) connection_->invalidate();
}

// Adds the five tables one after another. Each table has its own lock, so while calls start or
// end, the sum need not match any single moment.
std::size_t AppDaemonConnection::pendingCallCount() const {
    return pendingCalls_.data->pendingCount() + pendingCalls_.boolean->pendingCount() +
           pendingCalls_.string->pendingCount() + pendingCalls_.integer->pendingCount() +
           pendingCalls_.activityQuery->pendingCount();
}

void AppDaemonConnection::connect(std::function<void(bool)> done) {
    // connectNow runs on the actor and the flag is captured right after it, so main learns the
    // state at that moment. A connect skipped by the cooldown reports false.
    actor_.post([self = shared_from_this(), done = std::move(done)] {
        self->connectNow();
        if (done) self->main_.post([done, connected = self->connection_ || self->isMockConnected_] { done(connected); });
    });
}

void AppDaemonConnection::isConnected(std::function<void(bool)> done) {
    // Reading on the actor orders the answer after every connect or reset posted before it.
    actor_.post([self = shared_from_this(), done = std::move(done)] {
        self->main_.post([done, connected = self->connection_ || self->isMockConnected_] { done(connected); });
    });
}

std::shared_ptr<AppStreamHandler> AppDaemonConnection::makeStreamHandler() {
    // One handler serves each connection. Invalidation and reset clear it, so the next connection
    // gets a fresh one, while repeated mock connections reuse it.
    if (streamHandler_) return streamHandler_;
    // The closures hold the registries, never the connection: no cycle.
    AppStreamHandler::Closures closures{
        [registry = delegateRegistry_](std::vector<ActivityEvent> events) { registry->broadcast(events); },
        [registry = delegateRegistry_](std::vector<AccessPattern> patterns) { registry->broadcast(patterns); },
        [registry = alertDelegateRegistry_](std::vector<AlertDeliveryEvent> alerts) { registry->broadcast(alerts); },
        [registry = delegateRegistry_](std::string reason) { registry->broadcastPause(reason); },
        [registry = delegateRegistry_] { registry->broadcastResume(); },
    };
    streamHandler_ = std::make_shared<AppStreamHandler>(main_, std::move(closures));
    return streamHandler_;
}

void AppDaemonConnection::connectNow() {
    if (connection_ || isMockConnected_) {
        daemonConnectionLog().debug("Already connected to daemon");
        return;
    }
    // Example: after an invalidation at 10 s, a connect at 11.5 s is skipped because 1.5 s is
    // under the 2 s cooldown, and one at 12 s goes ahead. resetNow clears the time, so no cooldown
    // follows a reset.
    if (lastInvalidationTime_ && options_.clock() - *lastInvalidationTime_ < reconnectCooldown) {
        daemonConnectionLog().debug("Skipping reconnection - within cooldown period");
        return;
    }
    auto handler = makeStreamHandler();
    // The proxy path only sets the flag: no socket, no loss handlers and no renewal of lost
    // subscriptions.
    if (mockProxy_) {
        isMockConnected_ = true;
        daemonConnectionLog().debug("Connected to injected daemon proxy");
        return;
    }
    auto made = IpcConnection::toService(*options_.loop, options_.socketPath);
    made->setRemoteInterface(AppDaemonProtocol::interface());
    made->setPeerRequirement(options_.daemonRequirement);
    if (options_.allowedServiceOwners) made->setAllowedServiceOwners(*options_.allowedServiceOwners);
    made->setExportedInterface(AppStreamProtocol::interface());
    made->setExportedObject(std::make_shared<ExportedProtocolObject<AppStreamProtocol>>(std::move(handler)));
    // The handlers are in place before the connection starts, so no loss
    // can go unseen. `which` only identifies the connection; a handler of
    // one that was dropped since finds another (or none) and does nothing.
    const IpcConnection* which = made.get();
    made->setInterruptionHandler([weak = weak_from_this(), which] {
        if (const auto self = weak.lock()) {
            self->actor_.post([self, which] { self->handleConnectionInterrupted(which); });
        }
    });
    made->setInvalidationHandler([weak = weak_from_this(), which] {
        if (const auto self = weak.lock()) {
            self->actor_.post([self, which] { self->handleConnectionInvalidated(which); });
        }
    });
    // The loss handlers post to the actor, which is busy here. So even a loss reported right after
    // resume runs after connection_ is set, and it passes the identity check.
    made->resume();
    connection_ = std::move(made);
    daemonConnectionLog().info("Connected to daemon XPC service");
    if (subscriptionsLost_) {
        subscriptionsLost_ = false;
        // Posted rather than called, so the renewal runs after connectNow has returned to its
        // caller.
        actor_.post([self = shared_from_this()] { self->renewSubscriptions(); });
    }
}

void AppDaemonConnection::handleConnectionInterrupted(const IpcConnection* which) {
    // A late report for a connection that was already replaced or dropped is ignored.
    if (!connection_ || connection_.get() != which) return;
    daemonConnectionLog().error("XPC connection interrupted - XPC will auto-reconnect");
    interruptionSubject_.send(Nothing{});
    // Activity streaming is recovered first. Alert delivery follows only when it was subscribed,
    // or being subscribed, at the interruption.
    recoverStreamingSubscriptionAfterInterruption([self = shared_from_this()] {
        if (self->isAlertDeliverySubscribed_ || self->isAlertDeliverySubscribing_) {
            self->recoverAlertSubscriptionAfterInterruption([] {});
        }
    });
}

void AppDaemonConnection::handleConnectionInvalidated(const IpcConnection* which) {
    if (!connection_ || connection_.get() != which) return;
    daemonConnectionLog().error("XPC connection invalidated");
    connection_.reset();
    isMockConnected_ = false;
    // Starts the cooldown that connectNow checks.
    lastInvalidationTime_ = options_.clock();
    streamHandler_.reset();
    streamingState_ = StreamingState::idle;
    // The wanted filter stays: the subscriptions are renewed on the next
    // connection (see scheduleSubscriptionRenewal).
    delegateRegistry_->setStreamFilter(std::nullopt);
    isAlertDeliverySubscribed_ = false;
    isAlertDeliverySubscribing_ = false;
    // Every waiting call in all five tables ends now with this error, and failAll returns how many
    // did.
    const auto failed = pendingCalls_.failAll(
        std::make_exception_ptr(DaemonError::connectionFailed("Connection invalidated")));
    if (failed > 0) daemonConnectionLog().error("Failed {} pending call(s) due to invalidation", failed);
    invalidationSubject_.send(Nothing{});
    // No connection is made here; the renewal timer makes it once the cooldown has passed.
    if (subscriptionsWanted()) {
        subscriptionsLost_ = true;
        scheduleSubscriptionRenewal();
    }
}

bool AppDaemonConnection::subscriptionsWanted() {
    // Any live alert delegate is reason enough. Otherwise the wanted activity filter counts only
    // while an activity delegate lives, and it is dropped for good once none does.
    if (!alertDelegateRegistry_->getActiveDelegates().empty()) return true;
    if (desiredStreamingFilter_ && delegateRegistry_->getActiveDelegates().empty()) desiredStreamingFilter_.reset();
    return desiredStreamingFilter_.has_value();
}

void AppDaemonConnection::scheduleSubscriptionRenewal() {
    // At most one renewal timer waits at a time.
    if (renewalScheduled_) return;
    renewalScheduled_ = true;
    // The timer holds a weak pointer, so a waiting renewal does not keep the connection alive.
    actor_.postAfter(reconnectCooldown, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        self->renewalScheduled_ = false;
        // Stops when a connection was made in the meantime, or when a reset cleared
        // subscriptionsLost_.
        if (self->connection_ || !self->subscriptionsLost_) return;
        if (!self->subscriptionsWanted()) {
            self->subscriptionsLost_ = false;
            return;
        }
        self->connectNow(); // renews on the new connection
        // If connectNow still leaves no connection, for instance because the clock does not yet
        // show the cooldown as passed, another timer is set, so renewal keeps trying while
        // subscriptions are wanted.
        if (!self->connection_) self->scheduleSubscriptionRenewal();
    });
}

void AppDaemonConnection::renewSubscriptions() {
    const auto activityDelegates = delegateRegistry_->getActiveDelegates();
    // Activity is renewed only while streaming is idle. The first live delegate is the subscriber,
    // with false for delegateAdded because that delegate is already in the registry.
    if (desiredStreamingFilter_ && !activityDelegates.empty() && streamingState_ == StreamingState::idle) {
        subscribeIdle(*desiredStreamingFilter_, activityDelegates.front(), false, [](AsyncResult<Nothing> result) {
            if (result.hasValue()) {
                daemonConnectionLog().info("Re-subscribed to activity stream after reconnect");
            } else {
                daemonConnectionLog().error("Failed to re-subscribe after reconnect: {}", describe(result.error()));
            }
        });
    }
    // Alert delivery is renewed whenever an alert delegate lives, independent of the activity
    // stream.
    if (!alertDelegateRegistry_->getActiveDelegates().empty()) subscribeToAlertsIfNeeded([] {});
}

void AppDaemonConnection::resetForDaemonRecovery(std::function<void()> done) {
    actor_.post([self = shared_from_this(), done = std::move(done)]() mutable { self->resetNow(std::move(done)); });
}

void AppDaemonConnection::resetNow(std::function<void()> done) {
    daemonConnectionLog().info("Resetting daemon XPC connection for daemon recovery");
    // Dropped first, so its own invalidation finds another connection (or
    // none) and starts no cooldown.
    if (auto dropped = std::exchange(connection_, nullptr)) dropped->invalidate();
    isMockConnected_ = false;
    // Unlike an invalidation, a reset leaves no cooldown, no pending renewal and no wanted filter.
    // The next connect may happen at once, and it subscribes to nothing on its own.
    lastInvalidationTime_.reset();
    subscriptionsLost_ = false;
    streamHandler_.reset();
    streamingState_ = StreamingState::idle;
    desiredStreamingFilter_.reset();
    delegateRegistry_->setStreamFilter(std::nullopt);
    isAlertDeliverySubscribed_ = false;
    isAlertDeliverySubscribing_ = false;
    const auto failed = pendingCalls_.failAll(
        std::make_exception_ptr(DaemonError::connectionFailed("Connection reset for daemon recovery")));
    if (failed > 0) daemonConnectionLog().error("Failed {} pending call(s) due to daemon recovery reset", failed);
    // Posts done to main, and only when a done was given.
    auto finished = [self = shared_from_this(), done = std::move(done)] {
        if (done) self->main_.post(done);
    };
    if (alertDelegateRegistry_->getActiveDelegates().empty()) {
        finished();
        return;
    }
    // With alert delegates alive, finished is handed to the alert subscription, so done is
    // reported only after it.
    subscribeToAlertsIfNeeded(std::move(finished));
}

} // namespace pellmark
