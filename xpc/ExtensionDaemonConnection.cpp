/*
 * Client of the daemon's extension service. Calls get their proxy from currentProxy(), which
 * reuses the current connection or asks connect() for one unless the back-off window is open. A
 * failed call or connection goes through proxyError or the handlers to markDaemonUnavailable. That
 * retires the connection, grows the back-off and tells the unavailable handler. Any reply calls
 * markDaemonReachable and resets it. Connection state is guarded by stateMutex_, while the
 * protocol-version answer and its in-flight flag are atomics read and written without it.
 */
#include "xpc/ExtensionDaemonConnection.hpp"

#include <algorithm>
#include <stdexcept>

#include "foundation/coding/BinaryPlist.hpp"
#include "platform/log/Logger.hpp"
#include "platform/log/Signposter.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark {
namespace {

const log::Logger& connectionLog() { return log::logger("xpc-connection"); }

// The function-local static is built once, thread-safely, on first use.
const log::Signposter& sendSignposter() {
    static const log::Signposter signposter("extension-daemon-connection");
    return signposter;
}

// Failures of one message say nothing about whether the daemon is there;
// these three do.
bool meansDaemonUnavailable(const IpcError& error) {
    switch (error.code()) {
    case IpcError::Code::interrupted:
    case IpcError::Code::invalidated:
    case IpcError::Code::timedOut: return true;
    case IpcError::Code::queueFull:
    case IpcError::Code::messageTooLarge:
    case IpcError::Code::invalidMessage:
    case IpcError::Code::noReply: return false;
    }
    // Reached only for a value outside the listed codes; such an error counts as unavailability.
    return true;
}

} // namespace

std::shared_ptr<ExtensionDaemonConnection> ExtensionDaemonConnection::create(
    EventLoop& loop, std::shared_ptr<const PeerRequirement> daemonRequirement, Options options) {
    if (!daemonRequirement) throw std::invalid_argument("The daemon connection needs a peer requirement");
    if (options.socketPath.empty()) {
        // An empty path is replaced here, so options_ always holds a real path after creation.
        options.socketPath = XPCServiceIdentifiers::serviceSocketPath(XPCServiceIdentifiers::daemonExtension);
    }
    if (!options.clock) options.clock = [] { return ContinuousClock::now(); };
    // The constructor is private, so std::make_shared cannot be used.
    return std::shared_ptr<ExtensionDaemonConnection>(
        new ExtensionDaemonConnection(loop, std::move(daemonRequirement), std::move(options)));
}

ExtensionDaemonConnection::ExtensionDaemonConnection(EventLoop& loop,
                                                     std::shared_ptr<const PeerRequirement> requirement,
                                                     Options options)
    : loop_(loop), requirement_(std::move(requirement)), options_(std::move(options)) {}

ExtensionDaemonConnection::~ExtensionDaemonConnection() {
    // A live connection keeps itself alive; end it with its owner.
    if (state_.connection) state_.connection->invalidate();
}

void ExtensionDaemonConnection::setConnectionUnavailableHandler(std::function<void()> handler) {
    std::lock_guard lock(stateMutex_);
    state_.onConnectionUnavailable = std::move(handler);
}

// MARK: - Connecting

std::shared_ptr<IpcConnection> ExtensionDaemonConnection::makeConnection() {
    auto connection = IpcConnection::toService(loop_, options_.socketPath, options_.limits);
    // A raw pointer, used only to compare against state_.connection, so the handlers keep no
    // connection alive.
    const IpcConnection* which = connection.get();
    const std::weak_ptr<ExtensionDaemonConnection> weak = weak_from_this();
    connection->setRemoteInterface(ExtensionDaemonProtocol::interface());
    // The handlers are in place before the connection starts, so no drop
    // goes unseen; `which` only identifies the connection, it is never
    // followed.
    connection->setPeerRequirement(requirement_);
    // Weak capture: handlers stored on the connection must not keep this object alive through a
    // cycle.
    connection->setInterruptionHandler([weak, which] {
        if (auto self = weak.lock()) self->connectionInterrupted(which);
    });
    connection->setInvalidationHandler([weak, which] {
        if (auto self = weak.lock()) self->connectionInvalidated(which);
    });
    return connection;
}

// Example: after a failure at t=100 s with a 2 s back-off, a call at t=101 s is skipped and one at
// t=102 s connects again. Until the first failure, daemonUnavailable is false and every call
// connects.
void ExtensionDaemonConnection::connect() {
    std::shared_ptr<IpcConnection> made;
    {
        std::lock_guard lock(stateMutex_);
        if (!state_.connection) {
            const auto now = options_.clock();
            const bool windowOpen = state_.daemonUnavailable && state_.lastConnectionAttempt &&
                                    now - *state_.lastConnectionAttempt < state_.reconnectBackoff;
            if (!windowOpen) {
                state_.lastConnectionAttempt = now;
                made = makeConnection();
                // The connection is stored before the lock is released, so a concurrent connect()
                // sees it and does not make a second one.
                state_.connection = made;
            }
        }
    }
    if (made) {
        // Resumed outside the lock, as the header requires.
        made->resume();
        connectionLog().info("Connected to daemon XPC service");
    } else {
        connectionLog().debug("Skipping daemon reconnect during backoff window");
    }
}

std::optional<XPCProxyAdapter> ExtensionDaemonConnection::currentProxy(CallFailed onCallFailed) {
    std::shared_ptr<IpcConnection> connection;
    {
        std::lock_guard lock(stateMutex_);
        connection = state_.connection;
    }
    if (!connection) {
        // Every send while disconnected is a reconnection attempt, spaced by
        // the back-off window.
        connect();
        std::lock_guard lock(stateMutex_);
        // connect() returns nothing, so the state is read again; it is still null when the
        // back-off window skipped the attempt.
        connection = state_.connection;
    }
    if (!connection) return std::nullopt;
    const IpcConnection* which = connection.get();
    auto proxy = connection->remoteProxy(
        [weak = weak_from_this(), which, onCallFailed = std::move(onCallFailed)](const IpcError& error) {
            // The failure is booked before the caller's callback runs, so the caller already sees
            // the connection retired.
            if (auto self = weak.lock()) self->proxyError(which, error);
            if (onCallFailed) onCallFailed();
        });
    // Every proxy carries the reply timeout, so a silent daemon ends in a timedOut failure instead
    // of an endless wait.
    return XPCProxyAdapter(proxy.withTimeout(options_.replyTimeout));
}

// MARK: - Failures and recovery

void ExtensionDaemonConnection::connectionInterrupted(const IpcConnection* which) {
    {
        std::lock_guard lock(stateMutex_);
        // Compares identities only; an old connection's interruption must not report the current
        // one as lost.
        if (state_.connection.get() != which) return; // a retired connection
    }
    // The connection stays: its next message connects again.
    notifyConnectionUnavailable();
    connectionLog().error("XPC connection interrupted - XPC will auto-reconnect");
}

void ExtensionDaemonConnection::connectionInvalidated(const IpcConnection* which) {
    // When a failing call has already retired this connection, the identity check in
    // markDaemonUnavailable turns this into a no-op.
    markDaemonUnavailable(which);
    connectionLog().error("XPC connection invalidated");
}

void ExtensionDaemonConnection::proxyError(const IpcConnection* which, const IpcError& error) {
    connectionLog().error("XPC proxy error: {}", error.what());
    if (meansDaemonUnavailable(error)) markDaemonUnavailable(which);
}

// Back-off sequence while failures repeat: 1 s, 2, 4, 8, 16, 32, then 60 (64 capped), and 60 from
// then on.
void ExtensionDaemonConnection::markDaemonUnavailable(const IpcConnection* which) {
    std::shared_ptr<IpcConnection> retired;
    std::function<void()> handler;
    {
        std::lock_guard lock(stateMutex_);
        // One failure per connection: the calls failing with it and its own
        // invalidation report the same loss, and a retired connection must
        // not take down the one that replaced it.
        if (!state_.connection || state_.connection.get() != which) return;
        const bool wasUnavailable = state_.daemonUnavailable;
        retired = std::move(state_.connection);
        state_.connection.reset();
        state_.daemonUnavailable = true;
        // The window is measured from the failure, so connect() waits the full back-off after it.
        state_.lastConnectionAttempt = options_.clock();
        state_.reconnectBackoff =
            wasUnavailable ? std::min(state_.reconnectBackoff * 2, maximumBackoff) : minimumBackoff;
        handler = state_.onConnectionUnavailable;
    }
    // A connection that timed out may still be open; nothing more goes
    // through it.
    retired->invalidate();
    if (handler) handler();
}

// Called on every reply. The next failure therefore starts again at the minimum back-off.
void ExtensionDaemonConnection::markDaemonReachable() {
    std::lock_guard lock(stateMutex_);
    state_.daemonUnavailable = false;
    state_.lastConnectionAttempt.reset();
    state_.reconnectBackoff = minimumBackoff;
}

void ExtensionDaemonConnection::clearReconnectBackoff() { markDaemonReachable(); }

void ExtensionDaemonConnection::notifyConnectionUnavailable() {
    std::function<void()> handler;
    {
        std::lock_guard lock(stateMutex_);
        handler = state_.onConnectionUnavailable;
    }
    if (handler) handler();
}

// MARK: - Protocol version

void ExtensionDaemonConnection::checkProtocolVersion() {
    // exchange returns the old value: true means a question is already outstanding, so this call
    // adds none.
    if (versionQuestionInFlight_.exchange(true)) return; // the answer to the one outstanding serves
    // The flag is cleared on failure, so registerExtension's later check can ask again; the answer
    // stays unknown.
    const auto couldNotAsk = [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->versionQuestionInFlight_.store(false);
        connectionLog().error("Protocol version question failed - asking again after the next registration");
    };
    // Getting a proxy may itself trigger a reconnection attempt.
    auto proxy = currentProxy(couldNotAsk);
    if (!proxy) {
        // Unknown is not a mismatch: decisions keep coming from the rules.
        versionQuestionInFlight_.store(false);
        connectionLog().error("Cannot get daemon proxy for protocol version check");
        return;
    }
    proxy->getProtocolVersion([weak = weak_from_this()](std::int32_t version) {
        auto self = weak.lock();
        if (!self) return;
        self->markDaemonReachable();
        constexpr std::int32_t expected = XPCServiceIdentifiers::protocolVersion;
        // The answer is in force before it is logged, so the line never
        // announces a mode the handlers are not yet in.
        if (version == expected) {
            self->versionAnswer_.store(VersionAnswer::matched);
            connectionLog().info("Protocol version matched: {}", expected);
        } else {
            self->versionAnswer_.store(VersionAnswer::mismatched);
            connectionLog().error("Protocol version mismatch - extension: {}, daemon: {}. Fail-open mode.", expected,
                                  version);
        }
        // The flag is cleared only after versionAnswer_ is stored, so a new question never races
        // an answer still being applied.
        self->versionQuestionInFlight_.store(false);
    });
}

bool ExtensionDaemonConnection::shouldFailOpenDueToProtocolMismatch() const noexcept {
    // The acquire load sees the answer stored by the reply handler.
    return versionAnswer_.load(std::memory_order_acquire) == VersionAnswer::mismatched;
}

// MARK: - Operations

void ExtensionDaemonConnection::recordActivityBatch(const std::vector<ActivityEvent>& events) {
    // Nothing is encoded, sent or recorded in the signposter for an empty list.
    if (events.empty()) return;
    const std::size_t count = events.size();
    const auto& signposter = sendSignposter();
    // The interval is ended on every path below, including both early returns.
    const auto interval = signposter.beginInterval("activity-xpc-send", signposter.makeSignpostID());
    signposter.emitEvent("activity-xpc-encode-started", interval.id, "{} events", count);

    Bytes data;
    try {
        data = bplist::encode(events);
    } catch (const std::exception& error) {
        signposter.emitEvent("activity-xpc-encode-failed", interval.id, "{} events", count);
        signposter.endInterval(interval);
        connectionLog().error("Failed to encode activity batch: {}", error.what());
        return;
    }

    // No failure callback: a batch lost in transit is only accounted for through proxyError.
    auto proxy = currentProxy(nullptr);
    if (!proxy) {
        signposter.emitEvent("activity-xpc-no-proxy", interval.id, "{} events", count);
        signposter.endInterval(interval);
        connectionLog().error("No proxy for recordActivityBatch - dropping {} events", count);
        return;
    }
    signposter.emitEvent("activity-xpc-send-started", interval.id, "{} events", count);
    // count is captured by value because events is not kept past this call.
    proxy->recordActivityBatch(std::move(data), [weak = weak_from_this(), count](bool accepted) {
        auto self = weak.lock();
        if (!self) return;
        self->markDaemonReachable();
        if (!accepted) connectionLog().error("recordActivityBatch failed on daemon ({} events)", count);
    });
    // Marks only that the send was queued; delivery shows up later, if at all, in the reply
    // closure.
    signposter.emitEvent("activity-xpc-send-enqueued", interval.id, "{} events", count);
    signposter.endInterval(interval);
}

void ExtensionDaemonConnection::callWithCompletion(const char* operation,
                                                   const std::function<void(XPCProxyAdapter&, Completion)>& send,
                                                   Completion completion) {
    // Exactly one of the reply and the failure runs; both end in the
    // completion.
    auto proxy = currentProxy([completion] {
        if (completion) completion(false);
    });
    if (!proxy) {
        connectionLog().error("No proxy for {} - failing", operation);
        if (completion) completion(false);
        return;
    }
    // The reply resets the back-off before the caller learns the answer.
    send(*proxy, [weak = weak_from_this(), completion](bool answer) {
        if (auto self = weak.lock()) self->markDaemonReachable();
        if (completion) completion(answer);
    });
}

void ExtensionDaemonConnection::registerExtension(const IpcEndpoint& healthEndpoint, Completion completion) {
    auto afterReply = [weak = weak_from_this(), completion = std::move(completion)](bool registered) {
        // The caller's completion runs before the version question is sent.
        if (completion) completion(registered);
        auto self = weak.lock();
        // A version that could not be asked before is asked of the daemon
        // that just took the registration.
        if (self && registered && self->versionAnswer_.load() == VersionAnswer::unknown) {
            self->checkProtocolVersion();
        }
    };
    callWithCompletion(
        "registerExtension",
        [&healthEndpoint](XPCProxyAdapter& proxy, Completion reply) {
            proxy.registerExtension(healthEndpoint, std::move(reply));
        },
        std::move(afterReply));
}

void ExtensionDaemonConnection::reportEndpointSecurityStatus(ExtensionRuntimeStatus status, Completion completion) {
    callWithCompletion(
        "reportEndpointSecurityStatus",
        [status](XPCProxyAdapter& proxy, Completion reply) {
            // The status travels as its raw text, copied into a std::string for the proxy call.
            proxy.reportEndpointSecurityStatus(std::string(rawValue(status)), std::move(reply));
        },
        std::move(completion));
}

void ExtensionDaemonConnection::notifyFileWrite(const std::string& path) {
    // Fire-and-forget: no completion and no failure callback, so a failed notification is visible
    // only through proxyError's log line.
    auto proxy = currentProxy(nullptr);
    if (!proxy) {
        connectionLog().error("No proxy for notifyFileWrite - ignoring");
        return;
    }
    proxy->notifyFileWrite(path);
}

} // namespace pellmark
