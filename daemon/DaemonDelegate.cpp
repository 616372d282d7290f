/*
 * Accepts application connections: accept pins the peer, enters the connection into the table with
 * no handler, exports a Session, installs the lifecycle handlers and resumes. Each message reaches
 * handlerFor through the Session. On the first message, handlerFor resolves the peer's home
 * directory, makes and stores the handler, and attaches the stream proxy. Invalidation removes the
 * table entry, while interruption only clears the handler's stream proxy. Every callback holds the
 * delegate weakly, so a delegate that is gone turns them into no-ops.
 */
#include "daemon/DaemonDelegate.hpp"

#include <optional>

#include "core/model/PellmarkConstants.hpp"
#include "daemon/ApplicationPeerRequirement.hpp"
#include "daemon/ConnectionAcceptance.hpp"

namespace pellmark {

namespace {

const log::Logger& applicationDelegateLog() { return PellmarkConstants::logger("DaemonDelegate"); }

} // namespace

std::shared_ptr<DaemonDelegate> DaemonDelegate::create(std::shared_ptr<AppConnectionHandlerFactory> handlers,
                                                       std::shared_ptr<const PeerRequirement> requirement,
                                                       RateLimitedCounter::Clock clock) {
    // Plain new is used because the constructor is private, which std::make_shared cannot reach.
    return std::shared_ptr<DaemonDelegate>(
        new DaemonDelegate(std::move(handlers), std::move(requirement), std::move(clock)));
}

DaemonDelegate::DaemonDelegate(std::shared_ptr<AppConnectionHandlerFactory> handlers,
                               std::shared_ptr<const PeerRequirement> requirement, RateLimitedCounter::Clock clock)
    : handlers_(std::move(handlers)), requirement_(std::move(requirement)), droppedPushes_(std::move(clock)) {}

void DaemonDelegate::attach(IpcListener& listener) {
    listener.setAcceptHandler([weak = weak_from_this()](const std::shared_ptr<IpcConnection>& connection) {
        const auto self = weak.lock();
        // Once the delegate is destroyed, the listener's handler refuses every connection.
        return self && self->accept(connection);
    });
}

// Exported on a connection in place of its handler until the handler
// exists; it asks the delegate for the handler on every message and hands
// the message on.
class DaemonDelegate::Session final : public ExportedObject {
public:
    Session(std::weak_ptr<DaemonDelegate> delegate, std::weak_ptr<IpcConnection> connection)
        : delegate_(std::move(delegate)), connection_(std::move(connection)) {}

    void receive(IpcMessage message) override {
        const auto delegate = delegate_.lock();
        const auto connection = connection_.lock();
        // A message that arrives after the delegate or its connection is gone is dropped.
        if (!delegate || !connection) return;
        // A null handler, from an invalidated connection or a failed home lookup, drops the
        // message.
        if (const auto handler = delegate->handlerFor(connection)) handler->receive(std::move(message));
    }

private:
    const std::weak_ptr<DaemonDelegate> delegate_;
    const std::weak_ptr<IpcConnection> connection_;
};

bool DaemonDelegate::accept(const std::shared_ptr<IpcConnection>& connection) {
    applyPeerRequirement(*connection, requirement_, "App", applicationDelegateLog());
    {
        std::lock_guard lock(mutex_);
        // Entered before resume, so the entry exists by the time the first message reaches
        // handlerFor.
        activeConnections_[connection.get()] = ActiveConnection{connection, nullptr};
    }
    // Without a factory no Session is exported, so handlerFor is never reached; that is why it can
    // use handlers_ unchecked.
    if (handlers_) {
        connection->setExportedInterface(handlers_->exportedInterface());
        connection->setRemoteInterface(handlers_->remoteInterface());
        connection->setExportedObject(std::make_shared<Session>(weak_from_this(), connection));
    }
    // The handlers capture the raw address rather than the handle, so the connection does not keep
    // itself alive through its own handlers.
    const IpcConnection* key = connection.get();
    connection->setInvalidationHandler([weak = weak_from_this(), key] {
        if (const auto self = weak.lock()) self->connectionInvalidated(key);
    });
    connection->setInterruptionHandler([weak = weak_from_this(), key] {
        if (const auto self = weak.lock()) self->connectionInterrupted(key);
    });
    resumeAcceptedConnection(*connection, "App", applicationDelegateLog());
    // Always true: a peer that fails is refused by the check run during resume, not here.
    return true;
}

std::shared_ptr<AppConnectionHandler> DaemonDelegate::handlerFor(const std::shared_ptr<IpcConnection>& connection) {
    {
        std::lock_guard lock(mutex_);
        const auto entry = activeConnections_.find(connection.get());
        if (entry == activeConnections_.end()) return nullptr; // invalidated meanwhile
        if (entry->second.handler) return entry->second.handler;
    }
    // The verification let the peer in, so its user has a home directory;
    // one removed since is a refusal all the same.
    const auto identity = connection->peerIdentity();
    // A connection with no peer identity counts as a failed lookup and is logged as UID 0.
    const auto home = identity ? resolveHomeDirectory(identity->uid) : std::nullopt;
    if (!home) {
        applicationDelegateLog().error("Rejecting App XPC connection because home directory resolution failed\nfor UID {}",
                            identity ? identity->uid : 0);
        connection->invalidate();
        return nullptr;
    }
    // The factory runs outside the lock, so other connections' table operations are not held up by
    // it.
    auto handler = handlers_->makeHandler(*home);
    {
        // Messages of one connection come one at a time, so no other
        // handler can have been made meanwhile.
        std::lock_guard lock(mutex_);
        const auto entry = activeConnections_.find(connection.get());
        // If the connection was invalidated while the handler was being made, the new handler is
        // discarded and the message dropped.
        if (entry == activeConnections_.end()) return nullptr;
        entry->second.handler = handler;
    }
    // The proxy is attached only after the handler is stored, outside the lock.
    attachAppStreamProxy(connection, *handler);
    return handler;
}

void DaemonDelegate::attachAppStreamProxy(const std::shared_ptr<IpcConnection>& connection,
                                          AppConnectionHandler& handler) {
    // The proxy's error handler counts each push that could not be delivered.
    handler.setAppStreamProxy(connection->remoteProxy([weak = weak_from_this()](const IpcError& error) {
        if (const auto self = weak.lock()) self->pushDropped(error);
    }));
    applicationDelegateLog().debug("App stream proxy set for bidirectional XPC");
}

void DaemonDelegate::pushDropped(const IpcError& error) {
    // add() counts every drop but yields a total only when a log line is due.
    if (const auto total = droppedPushes_.add()) {
        applicationDelegateLog().error("App stream pushes dropped: {} so far (latest: {})", *total, error.what());
    }
}

void DaemonDelegate::connectionInvalidated(const IpcConnection* connection) {
    applicationDelegateLog().info("App XPC connection invalidated");
    std::optional<ActiveConnection> removed;
    {
        std::lock_guard lock(mutex_);
        const auto entry = activeConnections_.find(connection);
        if (entry != activeConnections_.end()) {
            // Moved out so the handle and handler are destroyed after the lock is released.
            removed = std::move(entry->second);
            activeConnections_.erase(entry);
        }
    }
    // Released here, outside the lock: the handle may be the last one.
    if (!removed) return;
    // The handler is told to drop its live streams, and the handler itself is released when
    // removed goes out of scope.
    if (removed->handler) removed->handler->clearAppStreamProxy();
    applicationDelegateLog().debug("Removed handler for invalidated connection");
}

void DaemonDelegate::connectionInterrupted(const IpcConnection* connection) {
    applicationDelegateLog().error("App XPC connection interrupted");
    std::shared_ptr<AppConnectionHandler> handler;
    {
        std::lock_guard lock(mutex_);
        const auto entry = activeConnections_.find(connection);
        // Copied under the lock and told outside it; the entry and its handler stay in the table.
        if (entry != activeConnections_.end()) handler = entry->second.handler;
    }
    if (handler) handler->clearAppStreamProxy();
}

std::size_t DaemonDelegate::activeConnectionCount() const {
    std::lock_guard lock(mutex_);
    return activeConnections_.size();
}

} // namespace pellmark
