/*
 * Builds the extension service's delegate and handles each incoming connection. create builds one
 * handler and one exported object that every connection shares, attach sends the listener's accept
 * callback to accept through a weak reference, and accept pins, exports, counts and resumes each
 * connection. Each connection's invalidation handler lowers the open count and logs the uptime
 * since the latest acceptance. The counters in state_ are read and written only under mutex_, and
 * log lines are written after the lock is released.
 */
#include "daemon/ExtensionDaemonDelegate.hpp"

#include <stdexcept>

#include "core/model/PellmarkConstants.hpp"
#include "daemon/ConnectionAcceptance.hpp"
#include "xpc/ExportedProtocolObject.hpp"

namespace pellmark {

namespace {

const log::Logger& delegateLog() { return PellmarkConstants::logger("extension-delegate"); }

constexpr std::string_view extensionLabel = "Extension";

} // namespace

std::shared_ptr<ExtensionDaemonDelegate> ExtensionDaemonDelegate::create(
    ExtensionDaemonHandler::Dependencies dependencies, Executor& processing,
    std::shared_ptr<const PeerRequirement> extensionRequirement, Clock clock) {
    // Refused before any handler is built, so requirement_ is never null and every accepted peer
    // gets a requirement applied.
    if (!extensionRequirement) throw std::invalid_argument("The extension service needs a peer requirement");
    // With the default filled in here, clock_ is always callable in accept and
    // connectionInvalidated.
    if (!clock) clock = [] { return ContinuousClock::now(); };
    // Cleared whatever the caller passed, so the handler's storage is always built without a
    // classifier.
    dependencies.alertClassifier = nullptr;
    auto handler = std::make_shared<ExtensionDaemonHandler>(std::move(dependencies), processing);
    // The constructor is private, so make_shared cannot reach it; the delegate must still be owned
    // by a shared_ptr for weak_from_this to work in attach and accept.
    return std::shared_ptr<ExtensionDaemonDelegate>(
        new ExtensionDaemonDelegate(std::move(handler), std::move(extensionRequirement), std::move(clock)));
}

ExtensionDaemonDelegate::ExtensionDaemonDelegate(std::shared_ptr<ExtensionDaemonHandler> handler,
                                                 std::shared_ptr<const PeerRequirement> extensionRequirement,
                                                 Clock clock)
    : handler_(std::move(handler)),
      exported_(std::make_shared<ExportedProtocolObject<ExtensionDaemonProtocol>>(handler_)),
      requirement_(std::move(extensionRequirement)), clock_(std::move(clock)) {}

void ExtensionDaemonDelegate::attach(IpcListener& listener) {
    listener.setAcceptHandler([weak = weak_from_this()](const std::shared_ptr<IpcConnection>& connection) {
        auto self = weak.lock();
        // Once the delegate is gone, the lock fails and every new connection is refused with
        // false.
        return self && self->accept(connection);
    });
}

bool ExtensionDaemonDelegate::accept(const std::shared_ptr<IpcConnection>& connection) {
    // The requirement is applied before the connection is exported or resumed, so no message is
    // handled from an unpinned peer.
    applyPeerRequirement(*connection, requirement_, extensionLabel, delegateLog());
    connection->setExportedInterface(ExtensionDaemonProtocol::interface());
    connection->setExportedObject(exported_);
    // No remote interface: the daemon calls the extension through the health
    // endpoint it registers, never back over this connection.
    const std::weak_ptr<ExtensionDaemonDelegate> weak = weak_from_this();
    connection->setInvalidationHandler([weak] {
        // A dead delegate's connections end without touching any count.
        if (auto self = weak.lock()) self->connectionInvalidated();
    });
    connection->setInterruptionHandler([weak] {
        if (weak.lock()) delegateLog().error("Extension XPC connection interrupted - may recover");
    });
    // Counted before it is resumed, so its invalidation, which may follow at
    // once (a refused peer), always finds it counted.
    {
        std::lock_guard lock(mutex_);
        ++state_.connectionCount;
        ++state_.totalConnections;
        state_.lastConnectedAt = clock_();
    }
    resumeAcceptedConnection(*connection, extensionLabel, delegateLog());
    return true;
}

void ExtensionDaemonDelegate::connectionInvalidated() {
    std::optional<std::int64_t> uptimeSeconds;
    std::int64_t total = 0;
    {
        std::lock_guard lock(mutex_);
        // Paired with the increment in accept: each accepted connection carries one invalidation
        // handler, so the count goes back down once per ended connection.
        --state_.connectionCount;
        total = state_.totalConnections;
        // From the most recent acceptance, whichever connection ended.
        if (state_.lastConnectedAt) {
            // Example: the latest acceptance at 100 s and this invalidation at 130 s give 30 s,
            // even if the connection that ended was accepted earlier.
            uptimeSeconds =
                std::chrono::duration_cast<std::chrono::seconds>(clock_() - *state_.lastConnectedAt).count();
        }
    }
    // Without any recorded acceptance there is no uptime to report, so a plainer line is logged.
    if (!uptimeSeconds) {
        delegateLog().error("Extension XPC connection invalidated - extension disconnected");
        return;
    }
    delegateLog().error("Extension disconnected after {}s uptime (connection #{} since daemon start)", *uptimeSeconds,
                   total);
}

ConnectionTrackingState ExtensionDaemonDelegate::connectionState() const {
    std::lock_guard lock(mutex_);
    // Returned as a copy taken under the lock, so all three fields come from the same moment.
    return state_;
}

std::int64_t ExtensionDaemonDelegate::connectionCount() const {
    std::lock_guard lock(mutex_);
    return state_.connectionCount;
}

} // namespace pellmark
