// One connection between two processes over a Unix-domain stream socket.
//
// State it owns: the socket, the outgoing queue, the calls waiting for their
// replies, the frame reader and the descriptors received with frames. All of
// it is touched only on the connection's strand, which is also its delivery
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

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "platform/ipc/Envelope.hpp"
#include "platform/ipc/ExportedObject.hpp"
#include "platform/ipc/FrameReader.hpp"
#include "platform/ipc/IpcError.hpp"
#include "platform/ipc/IpcInterface.hpp"
#include "platform/ipc/PeerRequirement.hpp"
#include "platform/ipc/RemoteProxy.hpp"

namespace pellmark {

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
    static std::shared_ptr<IpcConnection> toService(asio::any_io_executor executor, std::filesystem::path socketPath,
                                                    IpcConnectionLimits limits = {});
    // A client of the anonymous listener behind `endpoint`.
    static std::shared_ptr<IpcConnection> toEndpoint(asio::any_io_executor executor, IpcEndpoint endpoint,
                                                     IpcConnectionLimits limits = {});
    // The server side of a socket a listener accepted.
    static std::shared_ptr<IpcConnection> accepted(asio::any_io_executor executor, FileDescriptor socket,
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
    friend class IpcReply;

    enum class Role { serviceClient, endpointClient, accepted };
    enum class State { configuring, idle, connecting, awaitingAccept, connected, invalidated };
    struct Outgoing;
    struct PendingCall;

    IpcConnection(asio::any_io_executor executor, Role role, IpcConnectionLimits limits);

    // Any thread.
    void send(const std::string& selector, IpcArguments arguments, ReplyHandler onReply, ErrorHandler onError,
              std::optional<std::chrono::milliseconds> timeout);
    void sendReply(std::uint64_t requestId, const std::string& selector, IpcArguments* arguments,
                   const std::string& failure);
    bool reserve(std::size_t bytes);
    void release(const Outgoing& message);
    void postError(ErrorHandler handler, IpcError error);
    void requireConfiguring() const;

    // Strand only.
    void enqueue(Outgoing message, std::uint64_t requestId, std::optional<PendingCall> call);
    void kick();
    void startServiceConnect();
    void startEndpointConnect();
    void sendConnectionRequest(std::uint64_t generation, FileDescriptor remoteEnd, FileDescriptor localEnd);
    void finishServiceConnect(std::uint64_t generation, const std::error_code& error);
    void beginSession(State state);
    void startRead();
    void readAvailable();
    void handleFrame(Bytes frame);
    void deliverIncoming(const EnvelopeHeader& header, std::vector<FileDescriptor>& descriptors);
    void deliverReply(const EnvelopeHeader& header, std::vector<FileDescriptor>& descriptors);
    void startWrite();
    void writeAvailable();
    void timeOut(std::uint64_t requestId);
    void protocolViolation(const std::string& what);
    void peerGone(const std::string& why);
    void interrupt();
    void invalidateNow(const std::string& why);
    void closeSocket();
    void failEverything(const IpcError& error);
    std::string peerDescription() const;

    const Role role_;
    const IpcConnectionLimits limits_;
    asio::strand<asio::any_io_executor> strand_;

    // Configuration: written before resume(), read-only afterwards.
    std::optional<IpcInterface> remoteInterface_;
    std::optional<IpcInterface> exportedInterface_;
    std::shared_ptr<ExportedObject> exportedObject_;
    std::shared_ptr<const PeerRequirement> requirement_;
    std::set<uid_t> allowedServiceOwners_;
    Handler interruptionHandler_;
    Handler invalidationHandler_;
    std::filesystem::path servicePath_;
    std::optional<IpcEndpoint> endpoint_;
    std::atomic<bool> resumed_{false};

    std::atomic<std::uint64_t> nextRequestId_{1};

    std::mutex queueMutex_;
    std::size_t queuedMessages_ = 0; // guarded by queueMutex_
    std::size_t queuedBytes_ = 0;    // guarded by queueMutex_

    mutable std::mutex peerMutex_;
    std::optional<PeerIdentity> peer_; // guarded by peerMutex_

    // Strand only.
    State state_ = State::configuring;
    std::uint64_t generation_ = 0; // bumped whenever the socket goes; stale completions compare it
    std::optional<asio::local::stream_protocol::socket> socket_;
    std::optional<asio::posix::stream_descriptor> rendezvousWaiter_;
    std::deque<Outgoing> outgoing_;
    std::size_t frontWritten_ = 0;
    bool writing_ = false;
    std::map<std::uint64_t, PendingCall> pending_;
    FrameReader reader_;
    std::deque<FileDescriptor> receivedDescriptors_;
};

} // namespace pellmark
