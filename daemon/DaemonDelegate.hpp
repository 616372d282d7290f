// The application service's listener delegate: takes each connection of
// the desktop application, pins its peer (ApplicationPeerRequirement), and
// gives it its own request handler, made for the connecting user, in a
// table that lives as long as the connection. An interrupted connection
// loses its live streams but keeps its handler; an invalidated one loses
// both.
//
// Who the user is becomes known when the connection resumes and its peer is
// verified, which is after the accept handler ran; the handler is therefore
// made when the first message arrives (no message arrives before the
// verification), through a small session object exported in its place.
//
// The table is guarded by its own lock, held for one map operation at a
// time; the handlers are told outside it.
//
// A live push that an application's connection cannot take (its bounded
// outgoing queue is full behind a client that does not read, or the
// connection is gone) is lost: such drops are counted over every
// connection and logged at most once a minute with the running count, so a
// stalled application cannot flood the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "daemon/AppConnectionHandler.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/IpcListener.hpp"
#include "platform/ipc/PeerRequirement.hpp"
#include "xpc/RateLimitedCounter.hpp"

namespace pellmark {

class DaemonDelegate : public std::enable_shared_from_this<DaemonDelegate> {
public:
    // `handlers` may be null: connections are then taken and pinned, and
    // every request on them is refused as unknown.
    // `clock` paces the log line of dropped pushes; empty: the continuous clock.
    static std::shared_ptr<DaemonDelegate> create(std::shared_ptr<AppConnectionHandlerFactory> handlers,
                                                  std::shared_ptr<const PeerRequirement> requirement,
                                                  RateLimitedCounter::Clock clock = {});

    DaemonDelegate(const DaemonDelegate&) = delete;
    DaemonDelegate& operator=(const DaemonDelegate&) = delete;

    // Makes this delegate the listener's accept handler (before the
    // listener resumes); the listener holds the delegate weakly.
    void attach(IpcListener& listener);
    bool accept(const std::shared_ptr<IpcConnection>& connection);

    // Connections accepted and not yet invalidated.
    std::size_t activeConnectionCount() const;
    // Live pushes to applications that were lost, since the start.
    std::uint64_t droppedPushCount() const { return droppedPushes_.count(); }

private:
    DaemonDelegate(std::shared_ptr<AppConnectionHandlerFactory> handlers,
                   std::shared_ptr<const PeerRequirement> requirement, RateLimitedCounter::Clock clock);

    class Session;

    // The handler of a verified connection, made on first use.
    std::shared_ptr<AppConnectionHandler> handlerFor(const std::shared_ptr<IpcConnection>& connection);
    void attachAppStreamProxy(const std::shared_ptr<IpcConnection>& connection, AppConnectionHandler& handler);
    void pushDropped(const IpcError& error);
    void connectionInvalidated(const IpcConnection* connection);
    void connectionInterrupted(const IpcConnection* connection);

    const std::shared_ptr<AppConnectionHandlerFactory> handlers_;
    const std::shared_ptr<const PeerRequirement> requirement_;
    RateLimitedCounter droppedPushes_;

    // The table holds each connection's handle until it is invalidated: the
    // IPC layer keeps only the socket going, and the session, which holds
    // the handle weakly, needs it for every message (the peer, the proxy).
    // The handler is null until the first message (or for good without a
    // request service).
    struct ActiveConnection {
        std::shared_ptr<IpcConnection> connection;
        std::shared_ptr<AppConnectionHandler> handler;
    };

    mutable std::mutex mutex_;
    // By the connection's address.
    std::unordered_map<const IpcConnection*, ActiveConnection> activeConnections_; // guarded by mutex_
};

} // namespace pellmark
