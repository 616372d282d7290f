// The extension's client of the daemon's extension service.
//
// State it owns: the connection to the daemon's socket and its reconnect
// back-off (under stateMutex_), and what the daemon answered to the
// protocol-version question (atomics). No lock is held while a handler or
// a completion runs, or while a connection is resumed or sent through.
//
// Connections are made lazily and pinned to the daemon by the peer
// requirement given at creation, checked before any message of the daemon
// is delivered. A failed connection is forgotten and retired; while the
// daemon is unavailable new connections are spaced by a back-off that
// doubles from 1 s to 60 s and returns to 1 s on any reply. Every call
// with a completion ends in exactly one completion: the daemon's answer,
// or false when it cannot be reached (at once when no connection may be
// made now). Nothing is queued or retried here; callers decide.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/concurrency/ContinuousClock.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/ExtensionRuntimeStatus.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/PeerRequirement.hpp"
#include "xpc/XPCProxyAdapter.hpp"

namespace pellmark {

class EventLoop;

struct ExtensionDaemonConnectionOptions {
    // Empty: the daemon's extension service in the runtime directory.
    std::filesystem::path socketPath;
    // Empty: the continuous clock.
    std::function<ContinuousClock::time_point()> clock;
    // A daemon that stops answering (stopped, wedged) must not leave a
    // caller waiting forever.
    std::chrono::milliseconds replyTimeout = std::chrono::seconds(30);
    IpcConnectionLimits limits;
};

class ExtensionDaemonConnection : public std::enable_shared_from_this<ExtensionDaemonConnection> {
public:
    using Clock = std::function<ContinuousClock::time_point()>;
    using Completion = std::function<void(bool)>;

    static constexpr std::chrono::nanoseconds minimumBackoff = std::chrono::seconds(1);
    static constexpr std::chrono::nanoseconds maximumBackoff = std::chrono::seconds(60);

    using Options = ExtensionDaemonConnectionOptions;

    // `daemonRequirement` pins the peer (std::invalid_argument when null).
    // Nothing is connected yet.
    static std::shared_ptr<ExtensionDaemonConnection> create(EventLoop& loop,
                                                             std::shared_ptr<const PeerRequirement> daemonRequirement,
                                                             Options options = {});

    ExtensionDaemonConnection(const ExtensionDaemonConnection&) = delete;
    ExtensionDaemonConnection& operator=(const ExtensionDaemonConnection&) = delete;
    ~ExtensionDaemonConnection();

    // Told, outside every lock, whenever the connection fails or is
    // interrupted. Replaces any earlier handler.
    void setConnectionUnavailableHandler(std::function<void()> handler);

    // Makes a connection unless one exists or the back-off window is open.
    void connect();

    // Asks the daemon its protocol version. A different version makes every
    // decision fail open from then on. When the question cannot be asked or
    // is not answered, the version stays unknown (decisions come from the
    // rules) and is asked again after the next successful registration.
    void checkProtocolVersion();
    // Read for every decision: one atomic load.
    bool shouldFailOpenDueToProtocolMismatch() const noexcept;

    // Sends the events as one batch and returns at once; an empty list sends
    // nothing. A batch that cannot be sent is dropped with a log line.
    void recordActivityBatch(const std::vector<ActivityEvent>& events);
    void registerExtension(const IpcEndpoint& healthEndpoint, Completion completion);
    void reportEndpointSecurityStatus(ExtensionRuntimeStatus status, Completion completion);
    void notifyFileWrite(const std::string& path);

    // Forgets the back-off (the daemon announced it listens again); the
    // connection itself is kept.
    void clearReconnectBackoff();

private:
    enum class VersionAnswer : std::uint8_t { unknown, matched, mismatched };
    using CallFailed = std::function<void()>;

    struct ConnectionState {
        std::shared_ptr<IpcConnection> connection;
        // The last thing heard of the daemon was a failure.
        bool daemonUnavailable = false;
        std::optional<ContinuousClock::time_point> lastConnectionAttempt;
        std::chrono::nanoseconds reconnectBackoff = minimumBackoff;
        std::function<void()> onConnectionUnavailable;
    };

    ExtensionDaemonConnection(EventLoop& loop, std::shared_ptr<const PeerRequirement> requirement,
                              Options options);

    // Nothing when no connection exists and none may be made now. A call
    // through the proxy that fails runs `onCallFailed` after the failure was
    // accounted for.
    std::optional<XPCProxyAdapter> currentProxy(CallFailed onCallFailed);
    // Under stateMutex_.
    std::shared_ptr<IpcConnection> makeConnection();
    void connectionInterrupted(const IpcConnection* which);
    void connectionInvalidated(const IpcConnection* which);
    void proxyError(const IpcConnection* which, const IpcError& error);
    void markDaemonUnavailable(const IpcConnection* which);
    void markDaemonReachable();
    void notifyConnectionUnavailable();
    void callWithCompletion(const char* operation, const std::function<void(XPCProxyAdapter&, Completion)>& send,
                            Completion completion);

    EventLoop& loop_;
    const std::shared_ptr<const PeerRequirement> requirement_;
    const Options options_;

    mutable std::mutex stateMutex_;
    ConnectionState state_; // guarded by stateMutex_

    std::atomic<VersionAnswer> versionAnswer_{VersionAnswer::unknown};
    std::atomic<bool> versionQuestionInFlight_{false};
};

} // namespace pellmark
