// The daemon's link back to the extension. The extension hands over the
// endpoint of its anonymous listener when it registers; the monitor connects
// to it, tells the extension the daemon's process identity, sends it a
// heartbeat at a fixed interval while an endpoint is registered, hands out
// proxies for the rule push, and keeps the two statuses the application asks
// for: whether the extension has its rules (ExtensionSyncStatus) and whether
// its file-access client runs (ExtensionRuntimeStatus). It holds one
// endpoint at most: each registration replaces the one before.
//
// State it owns, all under mutex_: the registered endpoint (its connection
// and the generation of its registration), both statuses, the shutdown flag
// and the heartbeat loop's handle. The heartbeat handle shares the lock with
// the endpoint, so whether a heartbeat should run is decided in the same
// step as the change that calls for it: a registration racing the
// invalidation of the endpoint it replaced can neither leave the heartbeat
// stopped with an endpoint registered nor running without one. No lock is
// held while a connection is made, resumed, invalidated or sent through, or
// while a heartbeat loop is started or stopped.
//
// Every registration gets a new generation. Proxies are bound to the
// generation they were made for (CurrentEndpointProxy), and a rule set
// counts as delivered only for the generation it was sent to, so nothing
// begun for a replaced endpoint reaches or marks the endpoint after it.
//
// Connections come from the injected connector, unresumed; the monitor gives
// them their interface, the peer requirement and both handlers before it
// resumes them, so no drop can go unseen. Closures handed out hold the
// monitor weakly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/model/ExtensionRuntimeStatus.hpp"
#include "core/model/ExtensionSyncStatus.hpp"
#include "daemon/ExtensionProxyProvider.hpp"
#include "foundation/concurrency/Executor.hpp"
#include "foundation/concurrency/Sleeper.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/IpcEndpoint.hpp"
#include "platform/ipc/PeerRequirement.hpp"

namespace pellmark {

struct ExtensionHealthMonitorOptions {
    std::chrono::nanoseconds heartbeatInterval = std::chrono::seconds(2);
    // The process behind every registered endpoint must satisfy it; null
    // leaves endpoints unpinned (tests serving an endpoint in-process).
    std::shared_ptr<const PeerRequirement> extensionRequirement;
};

class ExtensionHealthMonitor final : public ExtensionProxyProvider,
                                     public std::enable_shared_from_this<ExtensionHealthMonitor> {
public:
    // A client connection to the endpoint, not yet resumed.
    using Connector = std::function<std::shared_ptr<IpcConnection>(IpcEndpoint)>;
    using Options = ExtensionHealthMonitorOptions;

    // The heartbeat loop runs on `heartbeatExecutor`, sleeping with
    // `sleeper`; both must outlive the monitor.
    static std::shared_ptr<ExtensionHealthMonitor> create(Connector connector, Executor& heartbeatExecutor,
                                                          std::shared_ptr<Sleeper> sleeper, Options options = {});

    ExtensionHealthMonitor(const ExtensionHealthMonitor&) = delete;
    ExtensionHealthMonitor& operator=(const ExtensionHealthMonitor&) = delete;
    ~ExtensionHealthMonitor() override;

    // Connects to the endpoint, replacing any earlier one, sends the
    // daemon's identity and starts the heartbeat. False after shutdown().
    bool registerEndpoint(IpcEndpoint endpoint);

    using ExtensionProxyProvider::currentProxies;
    // Failures are logged only.
    std::vector<ExtensionProxy> currentProxies();
    std::vector<ExtensionProxy> currentProxies(FailureHandler onFailure) override;
    std::int64_t connectionCount() const override;
    ExtensionSyncStatus syncStatus() const;
    ExtensionRuntimeStatus runtimeStatus() const;
    // connected becomes synced, for the current generation only.
    void markSynced(std::uint64_t generation) override;
    // Stored also after shutdown().
    void updateRuntimeStatus(ExtensionRuntimeStatus status);
    // Asks the extension to start its file-access client again; false when
    // no extension is registered. True means the message was sent.
    bool requestEndpointSecurityRetry();
    // Refuses registrations from now on, drops the endpoint and stops the
    // heartbeat, for good.
    void shutdown();

private:
    struct Endpoint {
        std::shared_ptr<IpcConnection> connection;
        std::uint64_t generation = 0;
    };

    ExtensionHealthMonitor(Connector connector, Executor& heartbeatExecutor, std::shared_ptr<Sleeper> sleeper,
                           Options options);

    void configure(IpcConnection& connection, std::uint64_t generation);
    void startHeartbeat();
    void sendHeartbeats();
    void handleInvalidation(std::uint64_t generation);
    void sendDaemonIdentity(IpcConnection& connection);

    const Connector connector_;
    Executor& heartbeatExecutor_;
    const std::shared_ptr<Sleeper> sleeper_;
    const Options options_;
    // The generation of the registered endpoint, 0 when there is none:
    // written under mutex_, read by the proxies without it.
    const std::shared_ptr<std::atomic<std::uint64_t>> currentGeneration_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::atomic<std::uint64_t> lastGeneration_{0};

    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::optional<Endpoint> endpoint_;
    ExtensionSyncStatus syncStatus_ = ExtensionSyncStatus::disconnected;
    ExtensionRuntimeStatus runtimeStatus_ = ExtensionRuntimeStatus::unknown;
    bool isShutDown_ = false;
    std::optional<std::stop_source> heartbeat_;
};

} // namespace pellmark
