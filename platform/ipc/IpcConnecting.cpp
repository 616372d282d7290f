// Reaching the peer and the life of a session: the client's connect to a
// service socket (after checking who owns it) or through an endpoint's
// rendezvous, the server's check of an accepted socket, and what follows a
// lost peer: interruption (a client connects again on its next message) or
// invalidation (for good).
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <asio/post.hpp>

#include "platform/ipc/DescriptorPassing.hpp"
#include "platform/ipc/IpcConnectionImpl.hpp"
#include "platform/ipc/IpcLog.hpp"
#include "platform/ipc/PeerVerifier.hpp"

namespace pellmark {
namespace {

constexpr int sendBufferBytes = 1024 * 1024;

} // namespace

void IpcConnectionImpl::resume() {
    if (resumed_.exchange(true)) return;
    asio::post(strand_, [self = shared_from_this()] {
        if (self->state_ != State::configuring) return;
        if (self->role_ != Role::accepted) {
            self->state_ = State::idle;
            self->kick();
            return;
        }
        self->startAcceptedSession();
    });
}

void IpcConnectionImpl::invalidate() {
    resumed_.store(true);
    asio::post(strand_, [self = shared_from_this()] { self->invalidateNow("invalidated by its owner"); });
}

void IpcConnectionImpl::recordPeer(const PeerIdentity& identity) {
    std::lock_guard lock(peerMutex_);
    peer_ = identity;
}

void IpcConnectionImpl::startAcceptedSession() {
    const auto verification = verifyPeer(socket_->native_handle(), requirement_.get());
    recordPeer(verification.identity);
    if (!verification.allowed) {
        ipcLog().error("Refused peer {}: {}", peerDescription(), verification.refusal);
        invalidateNow("the peer was refused");
        return;
    }
    // The accept frame is the first thing the client hears: before it the
    // client cannot tell a verified session from a refused one.
    Outgoing accept;
    std::vector<Bytes> noAttachments;
    accept.frame = OutgoingFrame(
        encodeEnvelope(EnvelopeKind::accept, 0, {}, IpcArguments{}, accept.endpoints, noAttachments), {});
    outgoing_.push_front(std::move(accept));
    beginSession(State::connected);
}

void IpcConnectionImpl::kick() {
    switch (state_) {
    case State::idle:
        if (outgoing_.empty()) return;
        if (role_ == Role::serviceClient) startServiceConnect();
        if (role_ == Role::endpointClient) startEndpointConnect();
        return;
    case State::awaitingAccept:
    case State::connected: startWrite(); return;
    case State::configuring:
    case State::connecting:
    case State::invalidated: return;
    }
}

void IpcConnectionImpl::startServiceConnect() {
    state_ = State::connecting;
    const std::uint64_t generation = ++generation_;
    // Who owns the socket file is checked before connecting: a client must
    // not talk to whatever a stranger put at the service's path.
    struct stat info {};
    if (::lstat(servicePath_.c_str(), &info) != 0) {
        invalidateNow("cannot reach " + servicePath_.string() + ": " + ipcErrnoText());
        return;
    }
    if (!S_ISSOCK(info.st_mode)) {
        invalidateNow(servicePath_.string() + " is not a socket");
        return;
    }
    if (!allowedServiceOwners_.contains(info.st_uid)) {
        invalidateNow(servicePath_.string() + " is owned by uid " + std::to_string(info.st_uid));
        return;
    }
    socket_.emplace(strand_);
    socket_->async_connect(asio::local::stream_protocol::endpoint(servicePath_.string()),
                           [self = shared_from_this(), generation](const std::error_code& error) {
                               self->finishServiceConnect(generation, error);
                           });
}

void IpcConnectionImpl::finishServiceConnect(std::uint64_t generation, const std::error_code& error) {
    if (generation != generation_ || state_ != State::connecting) return;
    if (error) {
        invalidateNow("cannot connect to " + servicePath_.string() + ": " + error.message());
        return;
    }
    // The listener's process, as the kernel recorded it when it listened.
    const auto verification = verifyPeer(socket_->native_handle(), requirement_.get(), allowedServiceOwners_);
    recordPeer(verification.identity);
    if (!verification.allowed) {
        ipcLog().error("Refused service {} ({}): {}", servicePath_.string(), peerDescription(), verification.refusal);
        invalidateNow("the service was refused");
        return;
    }
    beginSession(State::awaitingAccept);
}

void IpcConnectionImpl::startEndpointConnect() {
    state_ = State::connecting;
    const std::uint64_t generation = ++generation_;
    // The rendezvous socket was made by the listener's process: its
    // credentials name the process behind the endpoint.
    const auto verification = verifyPeer(endpoint_->nativeHandle(), requirement_.get());
    recordPeer(verification.identity);
    if (!verification.allowed) {
        if (requirement_) ipcLog().error("Refused endpoint ({}): {}", peerDescription(), verification.refusal);
        invalidateNow("the endpoint's listener is gone or was refused: " + verification.refusal);
        return;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        invalidateNow("cannot make a socket pair: " + ipcErrnoText());
        return;
    }
    sendConnectionRequest(generation, FileDescriptor(pair[1]), FileDescriptor(pair[0]));
}

void IpcConnectionImpl::sendConnectionRequest(std::uint64_t generation, FileDescriptor remoteEnd,
                                              FileDescriptor localEnd) {
    char byte = 'c';
    const iovec data{&byte, 1};
    const int remote = remoteEnd.get();
    const ssize_t sent = sendWithDescriptors(endpoint_->nativeHandle(), {&data, 1}, {&remote, 1});
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The listener has a backlog of requests; wait until it reads them.
        // The waiter works on a duplicate, since other connections may wait
        // on the same endpoint.
        rendezvousWaiter_.emplace(strand_, ::fcntl(endpoint_->nativeHandle(), F_DUPFD_CLOEXEC, 0));
        auto resend = [self = shared_from_this(), generation, remoteEnd = std::make_shared<FileDescriptor>(std::move(remoteEnd)),
                       localEnd = std::make_shared<FileDescriptor>(std::move(localEnd))](const std::error_code& error) {
            if (generation != self->generation_ || self->state_ != State::connecting) return;
            self->rendezvousWaiter_.reset();
            if (error) {
                self->invalidateNow("cannot reach the endpoint: " + error.message());
                return;
            }
            self->sendConnectionRequest(generation, std::move(*remoteEnd), std::move(*localEnd));
        };
        rendezvousWaiter_->async_wait(asio::posix::stream_descriptor::wait_write, std::move(resend));
        return;
    }
    if (sent < 0) {
        invalidateNow("cannot reach the endpoint: " + ipcErrnoText());
        return;
    }
    socket_.emplace(strand_, asio::local::stream_protocol(), localEnd.release());
    beginSession(State::awaitingAccept);
}

void IpcConnectionImpl::beginSession(State state) {
    state_ = state;
    reader_ = FrameReader(limits_.maxFrameBytes);
    socket_->non_blocking(true);
    // More in flight than the system's default, where the system allows it:
    // a 4 MiB chunk then crosses in a few wake-ups of each side rather than
    // a few dozen, which is what a busy machine makes expensive. Refused or
    // capped, the default does, more slowly.
    std::error_code ignored;
    socket_->set_option(asio::socket_base::send_buffer_size(sendBufferBytes), ignored);
    startRead();
    startWrite();
}

// MARK: - Losing the peer

std::string IpcConnectionImpl::peerDescription() const {
    std::lock_guard lock(peerMutex_);
    if (!peer_) return role_ == Role::serviceClient ? servicePath_.string() : std::string("unknown peer");
    return "pid " + std::to_string(peer_->pid) + " uid " + std::to_string(peer_->uid) + " " + peer_->executablePath;
}

void IpcConnectionImpl::protocolViolation(const std::string& what) {
    ipcLog().error("Closing the connection to {}: {}", peerDescription(), what);
    peerGone(what);
}

void IpcConnectionImpl::peerGone(const std::string& why) {
    const bool wasAccepted = state_ == State::connected;
    closeSocket();
    // A client that was never accepted was refused; a server-side
    // connection cannot call back. Both end for good.
    if (role_ == Role::accepted || !wasAccepted) {
        invalidateNow(why);
    } else {
        interrupt();
    }
}

void IpcConnectionImpl::closeSocket() {
    ++generation_;
    writing_ = false;
    frontWritten_ = 0;
    rendezvousWaiter_.reset();
    if (socket_) {
        std::error_code ignored;
        socket_->close(ignored);
        socket_.reset();
    }
    receivedDescriptors_.clear();
    reader_ = FrameReader(limits_.maxFrameBytes);
}

void IpcConnectionImpl::interrupt() {
    state_ = State::idle;
    ipcLog().info("The connection to {} was interrupted", peerDescription());
    failEverything(IpcError::interrupted());
    callIpcHandler("interruption", interruptionHandler_);
    // Messages sent by the handlers above wait for the next connection.
    kick();
}

void IpcConnectionImpl::invalidateNow(const std::string& why) {
    if (state_ == State::invalidated) return;
    state_ = State::invalidated;
    closeSocket();
    ipcLog().info("The connection to {} was invalidated: {}", peerDescription(), why);
    failEverything(IpcError::invalidated());
    auto handler = std::move(invalidationHandler_);
    invalidationHandler_ = nullptr;
    interruptionHandler_ = nullptr;
    exportedObject_.reset();
    callIpcHandler("invalidation", handler);
}

} // namespace pellmark
