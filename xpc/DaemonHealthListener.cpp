/*
 * Serves the daemon's health messages on an anonymous listener. create() builds the listener and
 * wires its accept handler, start() and stop() resume and suspend it, and accept() prepares each
 * connection so that the daemon's messages reach the protocol methods below. Heartbeats and
 * unhealthy marks go into state_ under stateMutex_, and isHealthy() compares them with the
 * injected clock. Rule pushes and settings are forwarded to the delegate, and the retry request
 * and identity go to the hooks. Each of these reads a copy of hooks_ taken under hooksMutex_ and
 * runs outside any lock.
 */
#include "xpc/DaemonHealthListener.hpp"

#include <stdexcept>

#include "core/policy/AppSettings.hpp"
#include "platform/log/Logger.hpp"
#include "platform/system/FreeHeapRelease.hpp"
#include "xpc/ExportedProtocolObject.hpp"

namespace pellmark {
namespace {

const log::Logger& healthLog() { return log::logger("daemon-health"); }

// A text that names no handling takes the built-in one for its class.
DefaultHandling parseHandling(const std::string& raw, DefaultHandling fallback) {
    // enumFromRaw yields an empty optional for text it cannot map. value_or then returns the
    // fallback, so the delegate only ever receives a valid enumerator.
    return enumFromRaw<DefaultHandling>(raw).value_or(fallback);
}

} // namespace

std::shared_ptr<DaemonHealthListener> DaemonHealthListener::create(
    EventLoop& loop, std::shared_ptr<const PeerRequirement> daemonRequirement,
    Duration unhealthyThreshold, Clock clock) {
    // The check runs before any listener is made, so a failed create leaves nothing behind.
    if (!daemonRequirement) throw std::invalid_argument("The health listener needs a peer requirement");
    if (!clock) clock = [] { return ContinuousClock::now(); };
    auto listener = IpcListener::anonymous(loop);
    // The constructor is private, so std::make_shared cannot reach it; the object is built with
    // new inside a shared_ptr.
    std::shared_ptr<DaemonHealthListener> self(
        new DaemonHealthListener(listener, std::move(daemonRequirement), unhealthyThreshold, std::move(clock)));
    // The listener is owned by this object. A strong capture here would form a cycle that keeps
    // both alive, so the handler holds a weak pointer. Once the owner is gone, the handler returns
    // false and rejects the connection.
    listener->setAcceptHandler([weak = std::weak_ptr<DaemonHealthListener>(self)](
                                   const std::shared_ptr<IpcConnection>& connection) {
        auto owner = weak.lock();
        return owner && owner->accept(connection);
    });
    return self;
}

DaemonHealthListener::DaemonHealthListener(std::shared_ptr<IpcListener> listener,
                                           std::shared_ptr<const PeerRequirement> requirement,
                                           Duration unhealthyThreshold, Clock clock)
    : listener_(std::move(listener)), requirement_(std::move(requirement)), unhealthyThreshold_(unhealthyThreshold),
      clock_(std::move(clock)) {}

// The listener is shared, so another holder could keep it past this object. Invalidating it here
// ends it with its owner.
DaemonHealthListener::~DaemonHealthListener() { listener_->invalidate(); }

// MARK: - Listening

void DaemonHealthListener::start() {
    {
        std::lock_guard lock(stateMutex_);
        // The flag is tested and set under the lock, so two racing start() calls resume the
        // listener only once.
        if (state_.isStarted) {
            healthLog().debug("Health listener already started, ignoring duplicate start()");
            return;
        }
        state_.isStarted = true;
    }
    // The listener is resumed after the lock is released, so stateMutex_ is never held across a
    // listener call.
    listener_->resume();
    healthLog().info("Health listener started, endpoint ready for daemon registration");
}

void DaemonHealthListener::stop() {
    {
        std::lock_guard lock(stateMutex_);
        if (!state_.isStarted) {
            healthLog().debug("Health listener already stopped, ignoring duplicate stop()");
            return;
        }
        state_.isStarted = false;
    }
    listener_->suspend();
    healthLog().info("Health listener stopped");
}

bool DaemonHealthListener::accept(const std::shared_ptr<IpcConnection>& connection) {
    // The requirement, the exported object and both handlers are in place
    // before the listener resumes the connection: the peer is checked before
    // its first message, and no drop goes unseen.
    connection->setPeerRequirement(requirement_);
    connection->setExportedInterface(ExtensionHealthProtocol::interface());
    // The exported object holds a strong pointer to this listener. Each accepted connection
    // therefore keeps it alive for as long as the connection keeps that object.
    connection->setExportedObject(std::make_shared<ExportedProtocolObject<ExtensionHealthProtocol>>(shared_from_this()));
    const std::weak_ptr<DaemonHealthListener> weak = weak_from_this();
    // These handlers only log, and they log only while the owner still exists. Nothing about a
    // dropped connection is kept here, and the next connection arrives through the same endpoint.
    connection->setInvalidationHandler([weak] {
        if (weak.lock()) healthLog().error("Daemon health connection invalidated");
    });
    connection->setInterruptionHandler([weak] {
        if (weak.lock()) healthLog().error("Daemon health connection interrupted");
    });
    healthLog().info("Accepted daemon health connection");
    // Every connection is accepted; telling the daemon from other peers is left to the requirement
    // set above.
    return true;
}

// MARK: - Health

void DaemonHealthListener::heartbeat() {
    // The clock is read before locking to keep the critical section short.
    const auto now = clock_();
    {
        std::lock_guard lock(stateMutex_);
        state_.lastHeartbeat = now;
        // A heartbeat clears any earlier unhealthy mark, so a daemon recovers simply by beating
        // again.
        state_.daemonMarkedUnhealthy = false;
        state_.unhealthyReason.reset();
    }
    healthLog().debug("Heartbeat received");
}

void DaemonHealthListener::markUnhealthy(std::string reason) {
    // The reason is logged before it is moved into state_; the other order would log a moved-from
    // string.
    healthLog().error("Daemon marked unhealthy: {}", reason);
    std::lock_guard lock(stateMutex_);
    state_.daemonMarkedUnhealthy = true;
    state_.unhealthyReason = std::move(reason);
}

bool DaemonHealthListener::isHealthy() const {
    const auto now = clock_();
    std::lock_guard lock(stateMutex_);
    // Example: with a 6 s threshold and the last beat at t=10 s, the daemon is healthy at t=15.9 s
    // (5.9 < 6) and unhealthy at t=16 s (6 is not < 6). With no beat ever, it is unhealthy.
    if (state_.daemonMarkedUnhealthy || !state_.lastHeartbeat) return false;
    return now - *state_.lastHeartbeat < unhealthyThreshold_;
}

std::optional<DaemonHealthListener::Duration> DaemonHealthListener::timeSinceLastHeartbeat() const {
    const auto now = clock_();
    std::lock_guard lock(stateMutex_);
    // Gives no value until the first heartbeat. An unhealthy mark does not change the result.
    if (!state_.lastHeartbeat) return std::nullopt;
    return now - *state_.lastHeartbeat;
}

// MARK: - Hooks

void DaemonHealthListener::setRuleSyncDelegate(std::weak_ptr<RuleSyncDelegate> delegate) {
    std::lock_guard lock(hooksMutex_);
    hooks_.ruleSyncDelegate = std::move(delegate);
}

void DaemonHealthListener::setOnEndpointSecurityRetryRequested(std::function<void()> hook) {
    std::lock_guard lock(hooksMutex_);
    hooks_.onEndpointSecurityRetryRequested = std::move(hook);
}

void DaemonHealthListener::setOnDaemonIdentity(DaemonIdentityHook hook) {
    std::lock_guard lock(hooksMutex_);
    hooks_.onDaemonIdentity = std::move(hook);
}

DaemonHealthListener::Hooks DaemonHealthListener::hooks() const {
    std::lock_guard lock(hooksMutex_);
    // Returns a copy, so callers invoke hooks after hooksMutex_ is released; a hook that calls a
    // setter does not deadlock.
    return hooks_;
}

std::shared_ptr<RuleSyncDelegate> DaemonHealthListener::delegateOrLog(const char* missingText) const {
    // lock() on the copied weak pointer gives null both when no delegate was set and when it has
    // been destroyed.
    auto delegate = hooks().ruleSyncDelegate.lock();
    if (!delegate) healthLog().writeMessage(log::LogLevel::error, missingText);
    return delegate;
}

void DaemonHealthListener::retryEndpointSecurityStartup() {
    healthLog().info("Endpoint Security startup retry requested by daemon");
    // The hook is copied out of the Hooks copy and called with no lock held.
    if (auto hook = hooks().onEndpointSecurityRetryRequested) hook();
}

void DaemonHealthListener::setDaemonIdentity(std::int32_t pid, std::uint32_t pidVersion) {
    healthLog().info("Daemon identity received: pid {} v{}", pid, pidVersion);
    if (auto hook = hooks().onDaemonIdentity) hook(pid, pidVersion);
}

// MARK: - Rule pushes and settings

void DaemonHealthListener::syncRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) {
    // One-based for people; widened so the top index cannot overflow.
    healthLog().debug("Rules chunk {}/{}, {} bytes", std::int64_t{index} + 1, total, chunk.size());
    // index and total are passed on exactly as the daemon sent them.
    if (auto delegate = delegateOrLog("Rule sync chunk received but no delegate set")) {
        delegate->didReceiveRulesChunk(std::move(chunk), index, total);
    }
}

void DaemonHealthListener::syncComplete() {
    healthLog().info("Rule sync complete signal received");
    if (auto delegate = delegateOrLog("Rule sync complete received but no delegate set")) {
        delegate->didCompleteSyncRules();
    }
    // The push's buffers, its decoded rules and the rule set it replaced
    // are free now: several times the new set's size, which the allocator
    // would otherwise keep resident. Done once the new rules are in force,
    // so it does not delay them.
    releaseFreeHeapMemory();
}

void DaemonHealthListener::clearRulesAndDecisions() {
    healthLog().info("Clear rules and decisions requested");
    if (auto delegate = delegateOrLog("Clear rules requested but no delegate set")) {
        delegate->didRequestClearRulesAndDecisions();
    }
}

void DaemonHealthListener::setDefaultHandling(std::string defaultRaw, std::string signedRaw,
                                              std::string untrustedRaw) {
    // The raw texts are logged before parsing, so values that fall back to a default still show
    // what the daemon actually sent.
    healthLog().info("{}", "Default handling set: default=" + defaultRaw + ", signed=" + signedRaw +
                               ", untrusted=" + untrustedRaw);
    constexpr AppSettings defaults = AppSettings::defaults();
    // Each class falls back on its own. If only signedRaw is unrecognised, only the signed
    // handling takes the built-in value.
    const DefaultHandling handling = parseHandling(defaultRaw, defaults.defaultHandling);
    const DefaultHandling signedHandling = parseHandling(signedRaw, defaults.signedDefaultHandling);
    const DefaultHandling untrustedHandling = parseHandling(untrustedRaw, defaults.untrustedDefaultHandling);
    if (auto delegate = delegateOrLog("Default handling received but no delegate set")) {
        delegate->didReceiveDefaultHandling(handling, signedHandling, untrustedHandling);
    }
}

void DaemonHealthListener::setProtectionPaused(bool paused) {
    healthLog().info("Protection paused set to {}", paused);
    // With no delegate, the paused flag is logged and dropped; nothing here remembers it for a
    // later delegate.
    if (auto delegate = delegateOrLog("Protection paused received but no delegate set")) {
        delegate->didReceiveProtectionPaused(paused);
    }
}

} // namespace pellmark
