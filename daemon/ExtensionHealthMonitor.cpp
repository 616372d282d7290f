/*
 * Keeps at most one health connection to the extension. registerEndpoint connects through the
 * connector, stamps the connection with a new generation, replaces any earlier endpoint, sends the
 * daemon's identity and makes sure a heartbeat loop runs. Each connection's invalidation handler
 * carries its own generation, so only the current connection's invalidation removes the endpoint
 * and stops the heartbeat. endpoint_, the statuses, heartbeat_ and isShutDown_ are guarded by
 * mutex_. currentGeneration_ is shared with every CurrentEndpointProxy handed out. Connections are
 * invalidated and loops stopped only after the lock is released.
 */
#include "daemon/ExtensionHealthMonitor.hpp"

#include "core/model/PellmarkConstants.hpp"
#include "daemon/CurrentEndpointProxy.hpp"
#include "foundation/concurrency/CancellationError.hpp"
#include "foundation/concurrency/PeriodicFlushLoop.hpp"
#include "xpc/CurrentProcessIdentity.hpp"
#include "xpc/ExtensionHealthProxyAdapter.hpp"

namespace pellmark {

namespace {

const log::Logger& monitorLog() { return PellmarkConstants::logger("extension-health"); }

} // namespace

std::shared_ptr<ExtensionHealthMonitor> ExtensionHealthMonitor::create(Connector connector, Executor& heartbeatExecutor,
                                                                       std::shared_ptr<Sleeper> sleeper,
                                                                       Options options) {
    // The constructor is private and the monitor must be owned by a shared_ptr, because configure
    // and startHeartbeat rely on weak_from_this.
    return std::shared_ptr<ExtensionHealthMonitor>(
        new ExtensionHealthMonitor(std::move(connector), heartbeatExecutor, std::move(sleeper), std::move(options)));
}

ExtensionHealthMonitor::ExtensionHealthMonitor(Connector connector, Executor& heartbeatExecutor,
                                               std::shared_ptr<Sleeper> sleeper, Options options)
    : connector_(std::move(connector)), heartbeatExecutor_(heartbeatExecutor), sleeper_(std::move(sleeper)),
      options_(std::move(options)) {}

ExtensionHealthMonitor::~ExtensionHealthMonitor() {
    // A live connection keeps itself alive; without this it would outlast
    // the monitor whose handlers it carries.
    if (endpoint_) endpoint_->connection->invalidate();
    // Only the stop is requested; the loop's next beat then finds no monitor through its weak
    // reference.
    if (heartbeat_) heartbeat_->request_stop();
}

// MARK: - Registration

bool ExtensionHealthMonitor::registerEndpoint(IpcEndpoint endpoint) {
    {
        std::lock_guard lock(mutex_);
        // Checked early so that no connection is opened once the monitor is shut down; it is
        // checked again after connecting, because shutdown may run while the connector is working.
        if (isShutDown_) {
            monitorLog().error("Cannot register extension - monitor is shut down");
            return false;
        }
    }
    std::shared_ptr<IpcConnection> connection;
    try {
        // A throwing connector leaves the endpoint, statuses and generation untouched.
        connection = connector_(std::move(endpoint));
    } catch (const std::exception& error) {
        monitorLog().error("Cannot connect to the extension's health endpoint: {}", error.what());
        return false;
    }
    // Each registration gets a higher generation. For example, after connections 1 and 2, a late
    // invalidation of 1 no longer matches and leaves 2 in place.
    const std::uint64_t generation = ++lastGeneration_;
    // The handlers are installed before resume, so any invalidation, even an immediate one,
    // reaches handleInvalidation.
    configure(*connection, generation);

    std::optional<Endpoint> replaced;
    bool refused = false;
    bool heartbeatRuns = false;
    {
        std::lock_guard lock(mutex_);
        if (isShutDown_) {
            refused = true;
        } else {
            // The previous endpoint is taken out under the lock and invalidated only after it is
            // released.
            replaced = std::exchange(endpoint_, Endpoint{connection, generation});
            currentGeneration_->store(generation);
            // A new connection starts as connected even if the old one was synced; only markSynced
            // with the new generation makes it synced again.
            syncStatus_ = ExtensionSyncStatus::connected;
            // Only the extension can tell that the user granted access.
            if (runtimeStatus_ != ExtensionRuntimeStatus::fullDiskAccessNotGranted) {
                runtimeStatus_ = ExtensionRuntimeStatus::unknown;
            }
            // Read under the lock, but startHeartbeat checks again, so a loop that races in here
            // is not kept twice.
            heartbeatRuns = heartbeat_.has_value();
        }
    }
    if (refused) {
        // This connection was never resumed or stored, so its invalidation finds no endpoint with
        // its generation and removes nothing.
        connection->invalidate();
        monitorLog().error("Cannot register extension - monitor is shut down");
        return false;
    }
    // Resumed only once it is the registered endpoint: if it fails at once,
    // its invalidation finds it and removes it.
    connection->resume();
    if (replaced) {
        // The old connection's handler carries the old generation, so its invalidation leaves the
        // new endpoint and the heartbeat running.
        replaced->connection->invalidate();
        monitorLog().info("Replaced stale extension connection");
    }
    sendDaemonIdentity(*connection);
    if (replaced) {
        // The endpoint holds at most one connection, so at most one is replaced.
        monitorLog().info("Registered extension health endpoint (replaced {} stale)", 1);
    } else {
        monitorLog().info("Registered extension health endpoint");
    }
    if (!heartbeatRuns) startHeartbeat();
    return true;
}

void ExtensionHealthMonitor::configure(IpcConnection& connection, std::uint64_t generation) {
    connection.setRemoteInterface(ExtensionHealthProtocol::interface());
    if (options_.extensionRequirement) connection.setPeerRequirement(options_.extensionRequirement);
    const std::weak_ptr<ExtensionHealthMonitor> weak = weak_from_this();
    connection.setInvalidationHandler([weak, generation] {
        if (auto self = weak.lock()) self->handleInvalidation(generation);
    });
    // A client connection reconnects on its next message; only an
    // invalidation removes the endpoint.
    connection.setInterruptionHandler([weak] {
        if (weak.lock()) monitorLog().error("Extension health connection interrupted");
    });
}

void ExtensionHealthMonitor::sendDaemonIdentity(IpcConnection& connection) {
    // The extension refuses to let anyone suspend this process instance.
    const ProcessInstance self = CurrentProcessIdentity::pidAndVersion();
    ExtensionHealthProxyAdapter proxy(connection.remoteProxy([](const IpcError& error) {
        monitorLog().error("Failed to send daemon identity to extension: {}", error.what());
    }));
    proxy.setDaemonIdentity(self.pid, self.pidVersion);
}

// MARK: - Heartbeat

void ExtensionHealthMonitor::startHeartbeat() {
    const std::weak_ptr<ExtensionHealthMonitor> weak = weak_from_this();
    // Holds the monitor weakly, so the loop does not keep it alive; once it is gone, each beat
    // reports CancellationError instead of beating.
    FlushFunction beat = [weak](std::stop_token, AsyncCompletion done) {
        auto self = weak.lock();
        if (!self) {
            done(std::make_exception_ptr(CancellationError()));
            return;
        }
        self->sendHeartbeats();
        done(nullptr);
    };
    std::stop_source loop = periodicFlushLoop(heartbeatExecutor_, options_.heartbeatInterval, sleeper_, std::move(beat));
    // The loop was started outside the lock; whether it is the one to keep
    // is decided under it, against the state as it is now.
    bool kept = false;
    {
        std::lock_guard lock(mutex_);
        // Kept only if no loop is stored yet and an endpoint still exists. Two racing
        // registrations may each start a loop, but only the first to get here keeps its own; the
        // other is stopped.
        if (!heartbeat_ && endpoint_) {
            heartbeat_ = loop;
            kept = true;
        }
    }
    if (!kept) {
        loop.request_stop();
        return;
    }
    monitorLog().info("Heartbeat timer started");
}

void ExtensionHealthMonitor::sendHeartbeats() {
    {
        std::lock_guard lock(mutex_);
        // After shutdown a beat does nothing, even if its loop has not stopped yet.
        if (isShutDown_) return;
    }
    // One-way: a missed heartbeat shows only in the proxy's error log, and
    // never removes the endpoint.
    for (const ExtensionProxy& target : currentProxies()) target.proxy->heartbeat();
}

// MARK: - Invalidation and shutdown

void ExtensionHealthMonitor::handleInvalidation(std::uint64_t generation) {
    std::optional<std::stop_source> stopped;
    std::int64_t remaining = 0;
    {
        std::lock_guard lock(mutex_);
        // The generation check ignores the invalidation of a replaced connection.
        if (endpoint_ && endpoint_->generation == generation) {
            endpoint_.reset();
            currentGeneration_->store(0);
        }
        remaining = endpoint_ ? 1 : 0;
        if (remaining == 0) {
            syncStatus_ = ExtensionSyncStatus::disconnected;
            // The heartbeat stops only when no endpoint is left.
            stopped = std::exchange(heartbeat_, std::nullopt);
        }
    }
    monitorLog().info("Extension health connection invalidated, {} remaining", remaining);
    if (remaining == 0) {
        if (stopped) stopped->request_stop();
        monitorLog().info("Heartbeat timer stopped");
    }
}

void ExtensionHealthMonitor::shutdown() {
    std::optional<Endpoint> removed;
    std::optional<std::stop_source> stopped;
    {
        std::lock_guard lock(mutex_);
        // Set first, in the same critical section, so a registration that has not yet stored its
        // endpoint is refused and invalidated.
        isShutDown_ = true;
        removed = std::exchange(endpoint_, std::nullopt);
        currentGeneration_->store(0);
        syncStatus_ = ExtensionSyncStatus::disconnected;
        runtimeStatus_ = ExtensionRuntimeStatus::unknown;
        stopped = std::exchange(heartbeat_, std::nullopt);
    }
    if (stopped) stopped->request_stop();
    monitorLog().info("Heartbeat timer stopped");
    if (removed) removed->connection->invalidate();
    monitorLog().info("Extension health monitor shut down");
}

// MARK: - Proxies and statuses

std::vector<ExtensionProxy> ExtensionHealthMonitor::currentProxies() { return currentProxies(FailureHandler()); }

std::vector<ExtensionProxy> ExtensionHealthMonitor::currentProxies(FailureHandler onFailure) {
    std::optional<Endpoint> endpoint;
    {
        std::lock_guard lock(mutex_);
        // The endpoint is copied under the lock; the proxy is built from that copy after the lock
        // is released.
        endpoint = endpoint_;
    }
    if (!endpoint) return {};
    auto adapter = std::make_shared<ExtensionHealthProxyAdapter>(
        endpoint->connection->remoteProxy([onFailure](const IpcError& error) {
            monitorLog().error("Extension proxy error: {}", error.what());
            if (onFailure) onFailure(error.what());
        }));
    // The proxy gets both this endpoint's generation and the shared current generation, which
    // registration, invalidation and shutdown keep updated.
    return {ExtensionProxy{.proxy = std::make_shared<CurrentEndpointProxy>(std::move(adapter), endpoint->generation,
                                                                            currentGeneration_, std::move(onFailure)),
                           .generation = endpoint->generation}};
}

std::int64_t ExtensionHealthMonitor::connectionCount() const {
    std::lock_guard lock(mutex_);
    // Either 0 or 1, because the monitor holds a single endpoint.
    return endpoint_ ? 1 : 0;
}

ExtensionSyncStatus ExtensionHealthMonitor::syncStatus() const {
    std::lock_guard lock(mutex_);
    return syncStatus_;
}

ExtensionRuntimeStatus ExtensionHealthMonitor::runtimeStatus() const {
    std::lock_guard lock(mutex_);
    return runtimeStatus_;
}

void ExtensionHealthMonitor::markSynced(std::uint64_t generation) {
    bool marked = false;
    {
        std::lock_guard lock(mutex_);
        // A mark moves only from connected to synced, and only for the current generation. A mark
        // for a replaced endpoint, or one after a disconnect, is ignored.
        if (endpoint_ && endpoint_->generation == generation && syncStatus_ == ExtensionSyncStatus::connected) {
            syncStatus_ = ExtensionSyncStatus::synced;
            marked = true;
        }
    }
    if (marked) monitorLog().info("Extension marked as synced");
}

void ExtensionHealthMonitor::updateRuntimeStatus(ExtensionRuntimeStatus status) {
    {
        std::lock_guard lock(mutex_);
        // Stored whether or not an endpoint is registered.
        runtimeStatus_ = status;
    }
    monitorLog().info("Extension runtime status updated: {}", rawValue(status));
}

bool ExtensionHealthMonitor::requestEndpointSecurityRetry() {
    const std::vector<ExtensionProxy> targets = currentProxies();
    if (targets.empty()) {
        monitorLog().error("Cannot request Endpoint Security retry - no extension connected");
        return false;
    }
    for (const ExtensionProxy& target : targets) target.proxy->retryEndpointSecurityStartup();
    // The list from currentProxies holds at most one proxy, so this count is 1 whenever it is
    // logged.
    monitorLog().info("Requested Endpoint Security startup retry from {} extension(s)", targets.size());
    return true;
}

} // namespace pellmark
