// One connection between two processes over a Unix-domain stream socket.
//
// State it owns (in its private implementation, IpcConnectionImpl): the
// socket, the outgoing queue, the calls waiting for their replies, the frame
// reader and the descriptors received with frames. All of it is touched only
// on the connection's strand of the event loop, which is also its delivery
// queue: the exported object, reply and error handlers and the interruption
// and invalidation handlers run there, one at a time, in order. Only the
// queue bound (a mutex-guarded pair of counters) and the peer identity
// (mutex-guarded) are read from other threads.
//
// Lifecycle, as the callers of the system expect it:
//   - Configure (interfaces, exported object, peer requirement, interruption
//     and invalidation handlers), then resume(). Setting anything after
//     resume() throws, so no drop can happen before its handler is there.
//   - A client connects on the first message. A connection that cannot be
//     made, whose peer fails the requirement, or that the listener refuses
//     is invalidated: every outstanding call fails, the invalidation handler
//     runs once, and the connection is dead for good.
//   - When the peer of a live client connection goes away the connection is
//     interrupted: outstanding calls fail, the interruption handler runs,
//     and the next message connects again. A connection a listener accepted
//     cannot reconnect: losing its peer invalidates it.
//   - A frame above the size limit, a frame that does not decode, an unknown
//     selector or arguments that do not fit the interface close the
//     connection with a log line, as if the peer had gone away.
// While connected, the connection keeps itself alive; invalidate() ends it
// and releases the exported object and the handlers (which may hold it).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <sys/types.h>

#include "platform/ipc/ExportedObject.hpp"
#include "platform/ipc/IpcEndpoint.hpp"
#include "platform/ipc/IpcError.hpp"
#include "platform/ipc/IpcInterface.hpp"
#include "platform/ipc/PeerRequirement.hpp"
#include "platform/ipc/RemoteProxy.hpp"
#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

class EventLoop;
class IpcConnectionImpl;

struct IpcConnectionLimits {
    // Largest frame either side accepts. Rule-set chunks are up to 4 MiB.
    std::size_t maxFrameBytes = 16 * 1024 * 1024;
    // The outgoing queue's bound; a message that would pass it fails at once
    // with queueFull instead of waiting for a slow peer.
    std::size_t maxQueuedMessages = 16 * 1024;
    std::size_t maxQueuedBytes = 64 * 1024 * 1024;
};

class IpcConnection : public std::enable_shared_from_this<IpcConnection> {
public:
    using Handler = std::function<void()>;
    using ErrorHandler = RemoteProxy::ErrorHandler;
    using ReplyHandler = RemoteProxy::ReplyHandler;

    // A client of the named service listening on `socketPath`.
    static std::shared_ptr<IpcConnection> toService(EventLoop& loop, std::filesystem::path socketPath,
                                                    IpcConnectionLimits limits = {});
    // A client of the anonymous listener behind `endpoint`.
    static std::shared_ptr<IpcConnection> toEndpoint(EventLoop& loop, IpcEndpoint endpoint,
                                                     IpcConnectionLimits limits = {});
    // The server side of a socket a listener accepted.
    static std::shared_ptr<IpcConnection> accepted(EventLoop& loop, FileDescriptor socket,
                                                   IpcConnectionLimits limits = {});

    ~IpcConnection();
    IpcConnection(const IpcConnection&) = delete;
    IpcConnection& operator=(const IpcConnection&) = delete;

    void setRemoteInterface(IpcInterface interface);
    void setExportedInterface(IpcInterface interface);
    void setExportedObject(std::shared_ptr<ExportedObject> object);
    void setPeerRequirement(std::shared_ptr<const PeerRequirement> requirement);
    // Clients only: the uids that may own the service's socket and run its
    // listener. By default root and the client's own effective uid.
    void setAllowedServiceOwners(std::set<uid_t> uids);
    void setInterruptionHandler(Handler handler);
    void setInvalidationHandler(Handler handler);

    void resume();
    void invalidate();

    RemoteProxy remoteProxy(ErrorHandler errorHandler);

    // Who the peer is, once it passed the checks.
    std::optional<PeerIdentity> peerIdentity() const;

private:
    friend class RemoteProxy;

    explicit IpcConnection(std::shared_ptr<IpcConnectionImpl> impl);

    // Socket operations in flight hold the implementation, not this handle:
    // the connection goes on while it is connected, whoever still holds it.
    const std::shared_ptr<IpcConnectionImpl> impl_;
};

} // namespace pellmark
