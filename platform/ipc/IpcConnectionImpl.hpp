// What an IpcConnection is made of, private to platform/ipc. The members are
// spread over files by responsibility:
//   IpcConnection.cpp          the public handle and the configuration
//   IpcConnecting.cpp          reaching the peer (service socket, endpoint
//                              rendezvous, accepted socket), the session's
//                              start, interruption and invalidation
//   IpcFraming.cpp             length-prefixed frames in and out, the bounded
//                              outgoing queue
//   IpcCalls.cpp               messages and calls sent, their request ids, the
//                              calls waiting for replies and their time
//                              limits, incoming messages handed to the
//                              exported object
//   RemoteProxy.cpp, IpcReply.cpp   the two small types that send through it
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "platform/ipc/Envelope.hpp"
#include "platform/ipc/FrameReader.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/OutgoingFrame.hpp"
#include "platform/log/TaskBoundary.hpp"

namespace pellmark {

// Handlers are the callers' code: one that throws, whatever it throws, is
// logged as a fault, and neither the connection nor the loop's thread goes
// down with it.
template <class Function, class... Arguments>
void callIpcHandler(const char* what, const Function& handler, Arguments&&... arguments) {
    if (!handler) return;
    try {
        handler(std::forward<Arguments>(arguments)...);
    } catch (...) {
        log::logEscapedException("ipc", std::string("The ") + what + " handler");
    }
}

class IpcConnectionImpl : public std::enable_shared_from_this<IpcConnectionImpl> {
public:
    using Handler = IpcConnection::Handler;
    using ErrorHandler = IpcConnection::ErrorHandler;
    using ReplyHandler = IpcConnection::ReplyHandler;
    using Strand = asio::strand<asio::io_context::executor_type>;

    enum class Role { serviceClient, endpointClient, accepted };
    enum class State { configuring, idle, connecting, awaitingAccept, connected, invalidated };

    struct Outgoing {
        OutgoingFrame frame;
        std::vector<IpcEndpoint> endpoints;
        ErrorHandler onError; // one-way messages: told when the message is dropped
        bool counted = false; // holds a place in the queue bound
        std::size_t size() const { return frame.size(); }
    };

    struct PendingCall {
        std::string selector;
        std::vector<ArgumentDescription> replyDescriptions;
        ReplyHandler onReply;
        ErrorHandler onError;
        std::optional<std::chrono::milliseconds> timeout;
        std::unique_ptr<asio::steady_timer> timer;
    };

    IpcConnectionImpl(asio::io_context& context, Role role, IpcConnectionLimits limits);
    ~IpcConnectionImpl();
    IpcConnectionImpl(const IpcConnectionImpl&) = delete;
    IpcConnectionImpl& operator=(const IpcConnectionImpl&) = delete;

    // Any thread.
    void resume();
    void invalidate();
    void requireConfiguring() const;
    void send(const std::string& selector, IpcArguments arguments, ReplyHandler onReply, ErrorHandler onError,
              std::optional<std::chrono::milliseconds> timeout);
    void sendReply(std::uint64_t requestId, const std::string& selector, IpcArguments* arguments,
                   const std::string& failure);
    bool reserve(std::size_t bytes);
    void release(const Outgoing& message);
    void postError(ErrorHandler handler, IpcError error);
    std::optional<PeerIdentity> peerIdentity() const;

    // Strand only: connecting and the session's life (IpcConnecting.cpp).
    void startAcceptedSession();
    void kick();
    void startServiceConnect();
    void startEndpointConnect();
    void sendConnectionRequest(std::uint64_t generation, FileDescriptor remoteEnd, FileDescriptor localEnd);
    void finishServiceConnect(std::uint64_t generation, const std::error_code& error);
    void recordPeer(const PeerIdentity& identity);
    void beginSession(State state);
    void protocolViolation(const std::string& what);
    void peerGone(const std::string& why);
    void interrupt();
    void invalidateNow(const std::string& why);
    void closeSocket();
    std::string peerDescription() const;

    // Strand only: frames (IpcFraming.cpp).
    void enqueue(Outgoing message);
    void startRead();
    void readAvailable();
    void handleFrame(FrameReader::Frame& frame);
    void startWrite();
    void writeAvailable();

    // Strand only: calls (IpcCalls.cpp).
    void enqueueCall(Outgoing message, std::uint64_t requestId, std::optional<PendingCall> call);
    void deliverIncoming(const EnvelopeHeader& header, std::vector<FileDescriptor>& descriptors,
                         std::vector<Bytes>& attachments);
    void deliverReply(const EnvelopeHeader& header, std::vector<FileDescriptor>& descriptors,
                      std::vector<Bytes>& attachments);
    void timeOut(std::uint64_t requestId);
    void failEverything(const IpcError& error);

    const Role role_;
    const IpcConnectionLimits limits_;
    Strand strand_;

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

// The answer to one incoming call (see IpcReply).
struct IpcReply::State {
    std::weak_ptr<IpcConnectionImpl> connection;
    std::uint64_t requestId = 0;
    std::string selector;
    std::vector<ArgumentDescription> replyDescriptions;
    std::atomic<bool> answered{false};

    ~State();
};

// errno as text, for log lines and reasons.
std::string ipcErrnoText();

} // namespace pellmark
