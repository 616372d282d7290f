// Takes the connections of the daemon's extension service: pins each peer
// to the installed extension (its signature and root), exports the one
// ExtensionDaemonHandler on it, and counts connections. The count of open
// connections is what the daemon reports when the application asks whether
// the extension is connected.
//
// State: the connection counters, under mutex_ for every read and write;
// log lines are written after it is released. The handler is built once,
// here, and shared by every connection. Connection handlers hold the
// delegate weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "daemon/ExtensionDaemonHandler.hpp"
#include "foundation/concurrency/ContinuousClock.hpp"
#include "foundation/concurrency/Executor.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/IpcListener.hpp"
#include "platform/ipc/PeerRequirement.hpp"

namespace pellmark {

struct ConnectionTrackingState {
    // Accepted and not yet invalidated.
    std::int64_t connectionCount = 0;
    // The most recent acceptance; never cleared.
    std::optional<ContinuousClock::time_point> lastConnectedAt;
    // Accepted since the daemon started; never decreases.
    std::int64_t totalConnections = 0;

    bool operator==(const ConnectionTrackingState&) const = default;
};

class ExtensionDaemonDelegate : public std::enable_shared_from_this<ExtensionDaemonDelegate> {
public:
    using Clock = std::function<ContinuousClock::time_point()>;

    // Builds the handler from `dependencies` without an alert classifier
    // (alerts come from the persistence batcher). `extensionRequirement`
    // pins every peer (std::invalid_argument when null). `clock` empty:
    // the continuous clock.
    static std::shared_ptr<ExtensionDaemonDelegate> create(ExtensionDaemonHandler::Dependencies dependencies,
                                                           Executor& processing,
                                                           std::shared_ptr<const PeerRequirement> extensionRequirement,
                                                           Clock clock = {});

    ExtensionDaemonDelegate(const ExtensionDaemonDelegate&) = delete;
    ExtensionDaemonDelegate& operator=(const ExtensionDaemonDelegate&) = delete;

    // Makes this delegate the listener's accept handler (before the
    // listener resumes); the listener holds the delegate weakly.
    void attach(IpcListener& listener);
    // Configures, counts and resumes the connection; always keeps it.
    bool accept(const std::shared_ptr<IpcConnection>& connection);

    ConnectionTrackingState connectionState() const;
    std::int64_t connectionCount() const;
    const std::shared_ptr<ExtensionDaemonHandler>& handler() const { return handler_; }

private:
    ExtensionDaemonDelegate(std::shared_ptr<ExtensionDaemonHandler> handler,
                            std::shared_ptr<const PeerRequirement> extensionRequirement, Clock clock);

    void connectionInvalidated();

    const std::shared_ptr<ExtensionDaemonHandler> handler_;
    const std::shared_ptr<ExportedObject> exported_;
    const std::shared_ptr<const PeerRequirement> requirement_;
    const Clock clock_;

    mutable std::mutex mutex_;
    ConnectionTrackingState state_; // guarded by mutex_
};

} // namespace pellmark
