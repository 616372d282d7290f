#include "platform/ipc/IpcConnection.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>

#include "foundation/coding/BinaryPlist.hpp"
#include "platform/ipc/DescriptorPassing.hpp"
#include "platform/ipc/PeerVerifier.hpp"
#include "platform/ipc/IpcLog.hpp"
#include "platform/log/TaskBoundary.hpp"

namespace pellmark {
namespace {

constexpr std::size_t maxDescriptorsPerReceive = 16;
// Descriptors received but not yet claimed by a frame; more means the peer
// sends descriptors no frame asks for.
constexpr std::size_t maxHeldDescriptors = 64;
constexpr int maxIovecs = 64;
// Rounds of reading or writing before the strand lets other work run.
constexpr int roundsPerTurn = 16;

std::string errnoText() { return std::strerror(errno); }

// Handlers are the callers' code: one that throws, whatever it throws, is
// logged as a fault, and neither the connection nor the executor's thread
// goes down with it.
template <class Function, class... Arguments>
void callHandler(const char* what, const Function& handler, Arguments&&... arguments) {
    if (!handler) return;
    try {
        handler(std::forward<Arguments>(arguments)...);
    } catch (...) {
        log::logEscapedException("ipc", std::string("The ") + what + " handler");
    }
}

} // namespace

struct IpcConnection::Outgoing {
    std::array<std::uint8_t, FrameReader::headerSize> header{};
    Bytes payload;
    std::vector<IpcEndpoint> endpoints;
    ErrorHandler onError; // one-way messages: told when the message is dropped
    bool counted = false; // holds a place in the queue bound
    std::size_t size() const { return header.size() + payload.size(); }
};

struct IpcConnection::PendingCall {
    std::string selector;
    std::vector<ArgumentDescription> replyDescriptions;
    ReplyHandler onReply;
    ErrorHandler onError;
    std::optional<std::chrono::milliseconds> timeout;
    std::unique_ptr<asio::steady_timer> timer;
};

struct IpcReply::State {
    std::weak_ptr<IpcConnection> connection;
    std::uint64_t requestId = 0;
    std::string selector;
    std::vector<ArgumentDescription> replyDescriptions;
    std::atomic<bool> answered{false};

    ~State() {
        if (answered.load()) return;
        if (auto owner = connection.lock()) {
            owner->sendReply(requestId, selector, nullptr, "The peer did not reply to " + selector);
        }
    }
};

void IpcReply::send(IpcArguments arguments) const {
    if (!state_) return;
    if (state_->answered.exchange(true)) {
        ipcLog().error("A second reply to {} was ignored", state_->selector);
        return;
    }
    auto owner = state_->connection.lock();
    if (!owner) return;
    const std::string mismatch = argumentMismatch(arguments, state_->replyDescriptions);
    if (!mismatch.empty()) {
        ipcLog().error("The reply to {} does not fit the interface: {}", state_->selector, mismatch);
        owner->sendReply(state_->requestId, state_->selector, nullptr,
                         "The reply to " + state_->selector + " does not fit the interface");
        return;
    }
    owner->sendReply(state_->requestId, state_->selector, &arguments, {});
}

namespace {

Bytes framePayload(const Value& envelope) { return bplist::write(envelope); }

} // namespace

// MARK: - Construction and configuration

IpcConnection::IpcConnection(asio::any_io_executor executor, Role role, IpcConnectionLimits limits)
    : role_(role), limits_(limits), strand_(asio::make_strand(std::move(executor))),
      allowedServiceOwners_{0, ::geteuid()}, reader_(limits.maxFrameBytes) {}

std::shared_ptr<IpcConnection> IpcConnection::toService(asio::any_io_executor executor,
                                                        std::filesystem::path socketPath,
                                                        IpcConnectionLimits limits) {
    std::shared_ptr<IpcConnection> connection(new IpcConnection(std::move(executor), Role::serviceClient, limits));
    connection->servicePath_ = std::move(socketPath);
    return connection;
}

std::shared_ptr<IpcConnection> IpcConnection::toEndpoint(asio::any_io_executor executor, IpcEndpoint endpoint,
                                                         IpcConnectionLimits limits) {
    std::shared_ptr<IpcConnection> connection(new IpcConnection(std::move(executor), Role::endpointClient, limits));
    connection->endpoint_ = std::move(endpoint);
    return connection;
}

std::shared_ptr<IpcConnection> IpcConnection::accepted(asio::any_io_executor executor, FileDescriptor socket,
                                                       IpcConnectionLimits limits) {
    std::shared_ptr<IpcConnection> connection(new IpcConnection(std::move(executor), Role::accepted, limits));
    connection->socket_.emplace(connection->strand_, asio::local::stream_protocol(), socket.release());
    return connection;
}

IpcConnection::~IpcConnection() {
    // Only reached with no socket operation outstanding (they hold the
    // connection). Calls still waiting must still end, once.
    failEverything(IpcError::invalidated());
}

void IpcConnection::requireConfiguring() const {
    if (resumed_.load()) throw std::logic_error("An IPC connection cannot be configured after resume()");
}

void IpcConnection::setRemoteInterface(IpcInterface interface) {
    requireConfiguring();
    remoteInterface_ = std::move(interface);
}

void IpcConnection::setExportedInterface(IpcInterface interface) {
    requireConfiguring();
    exportedInterface_ = std::move(interface);
}

void IpcConnection::setExportedObject(std::shared_ptr<ExportedObject> object) {
    requireConfiguring();
    exportedObject_ = std::move(object);
}

void IpcConnection::setPeerRequirement(std::shared_ptr<const PeerRequirement> requirement) {
    requireConfiguring();
    requirement_ = std::move(requirement);
}

void IpcConnection::setAllowedServiceOwners(std::set<uid_t> uids) {
    requireConfiguring();
    allowedServiceOwners_ = std::move(uids);
}

void IpcConnection::setInterruptionHandler(Handler handler) {
    requireConfiguring();
    interruptionHandler_ = std::move(handler);
}

void IpcConnection::setInvalidationHandler(Handler handler) {
    requireConfiguring();
    invalidationHandler_ = std::move(handler);
}

RemoteProxy IpcConnection::remoteProxy(ErrorHandler errorHandler) {
    return RemoteProxy(shared_from_this(), std::move(errorHandler));
}

std::optional<PeerIdentity> IpcConnection::peerIdentity() const {
    std::lock_guard lock(peerMutex_);
    return peer_;
}

void IpcConnection::resume() {
    if (resumed_.exchange(true)) return;
    asio::post(strand_, [self = shared_from_this()] {
        if (self->state_ != State::configuring) return;
        if (self->role_ != Role::accepted) {
            self->state_ = State::idle;
            self->kick();
            return;
        }
        const auto verification = verifyPeer(self->socket_->native_handle(), self->requirement_.get());
        {
            std::lock_guard lock(self->peerMutex_);
            self->peer_ = verification.identity;
        }
        if (!verification.allowed) {
            ipcLog().error("Refused peer {}: {}", self->peerDescription(), verification.refusal);
            self->invalidateNow("the peer was refused");
            return;
        }
        // The accept frame is the first thing the client hears: before it
        // the client cannot tell a verified session from a refused one.
        Outgoing accept;
        std::vector<IpcEndpoint> none;
        accept.payload = framePayload(encodeEnvelope(EnvelopeKind::accept, 0, {}, IpcArguments{}, none));
        writeFrameHeader(accept.header.data(), static_cast<std::uint32_t>(accept.payload.size()));
        self->outgoing_.push_front(std::move(accept));
        self->beginSession(State::connected);
    });
}

void IpcConnection::invalidate() {
    resumed_.store(true);
    asio::post(strand_, [self = shared_from_this()] { self->invalidateNow("invalidated by its owner"); });
}

// MARK: - Sending (any thread)

RemoteProxy::RemoteProxy(std::shared_ptr<IpcConnection> connection, ErrorHandler errorHandler,
                         std::optional<std::chrono::milliseconds> timeout)
    : connection_(std::move(connection)), errorHandler_(std::move(errorHandler)), timeout_(timeout) {}

void RemoteProxy::send(const std::string& selector, IpcArguments arguments) const {
    connection_->send(selector, std::move(arguments), nullptr, errorHandler_, std::nullopt);
}

void RemoteProxy::call(const std::string& selector, IpcArguments arguments, ReplyHandler onReply) const {
    if (!onReply) onReply = [](IpcArguments) {};
    connection_->send(selector, std::move(arguments), std::move(onReply), errorHandler_, timeout_);
}

RemoteProxy RemoteProxy::withTimeout(std::chrono::milliseconds timeout) const {
    return RemoteProxy(connection_, errorHandler_, timeout);
}

void IpcConnection::postError(ErrorHandler handler, IpcError error) {
    if (!handler) return;
    asio::post(strand_, [handler = std::move(handler), error = std::move(error)] { callHandler("error", handler, error); });
}

bool IpcConnection::reserve(std::size_t bytes) {
    std::lock_guard lock(queueMutex_);
    if (queuedMessages_ + 1 > limits_.maxQueuedMessages || queuedBytes_ + bytes > limits_.maxQueuedBytes) {
        return false;
    }
    ++queuedMessages_;
    queuedBytes_ += bytes;
    return true;
}

void IpcConnection::release(const Outgoing& message) {
    if (!message.counted) return;
    std::lock_guard lock(queueMutex_);
    --queuedMessages_;
    queuedBytes_ -= message.size();
}

void IpcConnection::send(const std::string& selector, IpcArguments arguments, ReplyHandler onReply,
                         ErrorHandler onError, std::optional<std::chrono::milliseconds> timeout) {
    const bool wantsReply = static_cast<bool>(onReply);
    const SelectorDescription* description = remoteInterface_ ? remoteInterface_->find(selector) : nullptr;
    if (description == nullptr) {
        postError(std::move(onError), IpcError(IpcError::Code::invalidMessage,
                                               "Unknown selector " + selector + " of the remote interface"));
        return;
    }
    if (description->hasReply != wantsReply) {
        postError(std::move(onError),
                  IpcError(IpcError::Code::invalidMessage,
                           selector + (wantsReply ? " has no reply" : " must be called with a reply handler")));
        return;
    }
    if (const std::string mismatch = argumentMismatch(arguments, description->arguments); !mismatch.empty()) {
        postError(std::move(onError), IpcError(IpcError::Code::invalidMessage, selector + ": " + mismatch));
        return;
    }

    const std::uint64_t requestId = wantsReply ? nextRequestId_.fetch_add(1) : 0;
    Outgoing message;
    message.payload = framePayload(encodeEnvelope(wantsReply ? EnvelopeKind::call : EnvelopeKind::oneWay, requestId,
                                                  selector, std::move(arguments), message.endpoints));
    if (message.payload.size() > limits_.maxFrameBytes) {
        postError(std::move(onError),
                  IpcError(IpcError::Code::messageTooLarge,
                           selector + " is " + std::to_string(message.payload.size()) +
                               " bytes, above the limit of " + std::to_string(limits_.maxFrameBytes)));
        return;
    }
    writeFrameHeader(message.header.data(), static_cast<std::uint32_t>(message.payload.size()));
    if (!reserve(message.size())) {
        ipcLog().error("Outgoing queue full; {} not sent", selector);
        postError(std::move(onError), IpcError(IpcError::Code::queueFull, "The outgoing queue is full; " + selector +
                                                                              " was not sent"));
        return;
    }
    message.counted = true;

    std::optional<PendingCall> call;
    if (wantsReply) {
        call.emplace();
        call->selector = selector;
        call->replyDescriptions = description->replyArguments;
        call->onReply = std::move(onReply);
        call->onError = std::move(onError);
        call->timeout = timeout;
    } else {
        message.onError = std::move(onError);
    }
    asio::post(strand_, [self = shared_from_this(), requestId, message = std::move(message),
                         call = std::move(call)]() mutable {
        self->enqueue(std::move(message), requestId, std::move(call));
    });
}

void IpcConnection::sendReply(std::uint64_t requestId, const std::string& selector, IpcArguments* arguments,
                              const std::string& failure) {
    Outgoing message;
    message.payload = framePayload(arguments != nullptr
                                       ? encodeEnvelope(EnvelopeKind::reply, requestId, selector,
                                                        std::move(*arguments), message.endpoints)
                                       : encodeFailureReply(requestId, selector, failure));
    if (message.payload.size() > limits_.maxFrameBytes) {
        ipcLog().error("The reply to {} is too large to send ({} bytes)", selector, message.payload.size());
        message.endpoints.clear();
        message.payload = framePayload(encodeFailureReply(requestId, selector, "The reply to " + selector +
                                                                                    " is too large"));
    }
    writeFrameHeader(message.header.data(), static_cast<std::uint32_t>(message.payload.size()));
    if (!reserve(message.size())) {
        // The peer sends calls but does not read the answers.
        asio::post(strand_, [self = shared_from_this()] {
            self->protocolViolation("the outgoing queue is full of unread replies");
        });
        return;
    }
    message.counted = true;
    asio::post(strand_, [self = shared_from_this(), message = std::move(message)]() mutable {
        self->enqueue(std::move(message), 0, std::nullopt);
    });
}

// MARK: - Queue and connecting (strand)

void IpcConnection::enqueue(Outgoing message, std::uint64_t requestId, std::optional<PendingCall> call) {
    if (state_ == State::invalidated) {
        release(message);
        const IpcError error = IpcError::invalidated();
        callHandler("error", call ? call->onError : message.onError, error);
        return;
    }
    if (call) {
        if (call->timeout) {
            call->timer = std::make_unique<asio::steady_timer>(strand_, *call->timeout);
            call->timer->async_wait([weak = weak_from_this(), requestId](const std::error_code& error) {
                if (error) return;
                if (auto self = weak.lock()) self->timeOut(requestId);
            });
        }
        pending_.emplace(requestId, std::move(*call));
    }
    outgoing_.push_back(std::move(message));
    kick();
}

void IpcConnection::kick() {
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

void IpcConnection::startServiceConnect() {
    state_ = State::connecting;
    const std::uint64_t generation = ++generation_;
    // Who owns the socket file is checked before connecting: a client must
    // not talk to whatever a stranger put at the service's path.
    struct stat info {};
    if (::lstat(servicePath_.c_str(), &info) != 0) {
        invalidateNow("cannot reach " + servicePath_.string() + ": " + errnoText());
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

void IpcConnection::finishServiceConnect(std::uint64_t generation, const std::error_code& error) {
    if (generation != generation_ || state_ != State::connecting) return;
    if (error) {
        invalidateNow("cannot connect to " + servicePath_.string() + ": " + error.message());
        return;
    }
    // The listener's process, as the kernel recorded it when it listened.
    const auto verification = verifyPeer(socket_->native_handle(), requirement_.get(), allowedServiceOwners_);
    {
        std::lock_guard lock(peerMutex_);
        peer_ = verification.identity;
    }
    if (!verification.allowed) {
        ipcLog().error("Refused service {} ({}): {}", servicePath_.string(), peerDescription(), verification.refusal);
        invalidateNow("the service was refused");
        return;
    }
    beginSession(State::awaitingAccept);
}

void IpcConnection::startEndpointConnect() {
    state_ = State::connecting;
    const std::uint64_t generation = ++generation_;
    // The rendezvous socket was made by the listener's process: its
    // credentials name the process behind the endpoint.
    const auto verification = verifyPeer(endpoint_->nativeHandle(), requirement_.get());
    {
        std::lock_guard lock(peerMutex_);
        peer_ = verification.identity;
    }
    if (!verification.allowed) {
        if (requirement_) ipcLog().error("Refused endpoint ({}): {}", peerDescription(), verification.refusal);
        invalidateNow("the endpoint's listener is gone or was refused: " + verification.refusal);
        return;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        invalidateNow("cannot make a socket pair: " + errnoText());
        return;
    }
    sendConnectionRequest(generation, FileDescriptor(pair[1]), FileDescriptor(pair[0]));
}

void IpcConnection::sendConnectionRequest(std::uint64_t generation, FileDescriptor remoteEnd,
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
        invalidateNow("cannot reach the endpoint: " + errnoText());
        return;
    }
    socket_.emplace(strand_, asio::local::stream_protocol(), localEnd.release());
    beginSession(State::awaitingAccept);
}

void IpcConnection::beginSession(State state) {
    state_ = state;
    reader_ = FrameReader(limits_.maxFrameBytes);
    socket_->non_blocking(true);
    startRead();
    startWrite();
}

// MARK: - Reading (strand)

void IpcConnection::startRead() {
    socket_->async_wait(asio::socket_base::wait_read,
                        [self = shared_from_this(), generation = generation_](const std::error_code& error) {
                            if (generation != self->generation_ || !self->socket_) return;
                            if (error) {
                                self->peerGone(error.message());
                                return;
                            }
                            self->readAvailable();
                        });
}

void IpcConnection::readAvailable() {
    const std::uint64_t generation = generation_;
    for (int round = 0; round < roundsPerTurn; ++round) {
        std::vector<FileDescriptor> descriptors;
        const auto [received, truncated] = receiveWithDescriptors(socket_->native_handle(), reader_.buffer(),
                                                                  descriptors, maxDescriptorsPerReceive);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                startRead();
                return;
            }
            peerGone(errnoText());
            return;
        }
        for (auto& descriptor : descriptors) receivedDescriptors_.push_back(std::move(descriptor));
        if (truncated || receivedDescriptors_.size() > maxHeldDescriptors) {
            protocolViolation("descriptors arrived that no frame can carry");
            return;
        }
        if (received == 0) {
            peerGone(reader_.idle() ? "the peer closed the connection" : "the peer closed the connection mid-frame");
            return;
        }
        reader_.commit(static_cast<std::size_t>(received));
        Bytes frame;
        for (;;) {
            const auto status = reader_.next(frame);
            if (status == FrameReader::Status::needMore) break;
            if (status == FrameReader::Status::oversized) {
                protocolViolation("a frame of " + std::to_string(reader_.refusedLength()) +
                                  " bytes exceeds the limit of " + std::to_string(limits_.maxFrameBytes) + " bytes");
                return;
            }
            handleFrame(std::move(frame));
            if (generation != generation_ || !socket_) return; // the frame ended this session
        }
    }
    // More may be waiting; let other work on this executor run first.
    asio::post(strand_, [self = shared_from_this(), generation] {
        if (generation == self->generation_ && self->socket_) self->readAvailable();
    });
}

void IpcConnection::handleFrame(Bytes frame) {
    Value envelope;
    EnvelopeHeader header;
    try {
        envelope = bplist::read(frame);
        header = decodeEnvelopeHeader(envelope);
    } catch (const std::exception& error) {
        protocolViolation(std::string("garbage frame: ") + error.what());
        return;
    }
    if (header.descriptorCount > receivedDescriptors_.size()) {
        protocolViolation("a frame names descriptors that did not arrive");
        return;
    }
    std::vector<FileDescriptor> descriptors;
    for (std::size_t i = 0; i < header.descriptorCount; ++i) {
        descriptors.push_back(std::move(receivedDescriptors_.front()));
        receivedDescriptors_.pop_front();
    }
    if (state_ == State::awaitingAccept) {
        if (header.kind != EnvelopeKind::accept) {
            protocolViolation("the service spoke before accepting the connection");
            return;
        }
        state_ = State::connected;
        return;
    }
    switch (header.kind) {
    case EnvelopeKind::accept: protocolViolation("an unexpected accept frame"); return;
    case EnvelopeKind::call:
    case EnvelopeKind::oneWay: deliverIncoming(header, descriptors); return;
    case EnvelopeKind::reply: deliverReply(header, descriptors); return;
    }
}

void IpcConnection::deliverIncoming(const EnvelopeHeader& header, std::vector<FileDescriptor>& descriptors) {
    const SelectorDescription* description = exportedInterface_ ? exportedInterface_->find(header.selector) : nullptr;
    if (description == nullptr || !exportedObject_) {
        protocolViolation("unknown selector " + header.selector);
        return;
    }
    const bool isCall = header.kind == EnvelopeKind::call;
    if (description->hasReply != isCall) {
        protocolViolation(header.selector + (isCall ? " has no reply but came as a call"
                                                    : " has a reply but came as a one-way message"));
        return;
    }
    if (header.error) {
        protocolViolation("an error text in a message");
        return;
    }
    IpcMessage message;
    message.selector = header.selector;
    try {
        message.arguments = decodeArguments(*header.argumentSlots, description->arguments, descriptors);
    } catch (const IpcProtocolError& error) {
        protocolViolation(header.selector + ": " + error.what());
        return;
    }
    if (isCall) {
        auto state = std::make_shared<IpcReply::State>();
        state->connection = weak_from_this();
        state->requestId = header.requestId;
        state->selector = header.selector;
        state->replyDescriptions = description->replyArguments;
        message.reply = IpcReply(std::move(state));
    }
    // Hold the object: the handler may invalidate the connection.
    const auto object = exportedObject_;
    try {
        object->receive(std::move(message));
    } catch (...) {
        log::logEscapedException("ipc", "The handler of " + header.selector);
    }
}

void IpcConnection::deliverReply(const EnvelopeHeader& header, std::vector<FileDescriptor>& descriptors) {
    const auto found = pending_.find(header.requestId);
    if (found == pending_.end()) {
        if (header.requestId < nextRequestId_.load()) {
            // The call already ended (time limit); its late answer is dropped.
            ipcLog().debug("Dropped a late reply to {}", header.selector);
            return;
        }
        protocolViolation("a reply to a call never made");
        return;
    }
    PendingCall call = std::move(found->second);
    pending_.erase(found);
    if (header.selector != call.selector) {
        callHandler("error", call.onError,
                    IpcError(IpcError::Code::invalidMessage, "The reply does not belong to " + call.selector));
        protocolViolation("a reply for " + header.selector + " answered " + call.selector);
        return;
    }
    if (header.error) {
        callHandler("error", call.onError, IpcError(IpcError::Code::noReply, *header.error));
        return;
    }
    IpcArguments arguments;
    try {
        arguments = decodeArguments(*header.argumentSlots, call.replyDescriptions, descriptors);
    } catch (const IpcProtocolError& error) {
        callHandler("error", call.onError,
                    IpcError(IpcError::Code::invalidMessage,
                             "The reply to " + call.selector + " does not fit the interface: " + error.what()));
        protocolViolation("the reply to " + call.selector + ": " + error.what());
        return;
    }
    callHandler("reply", call.onReply, std::move(arguments));
}

void IpcConnection::timeOut(std::uint64_t requestId) {
    const auto found = pending_.find(requestId);
    if (found == pending_.end()) return;
    PendingCall call = std::move(found->second);
    pending_.erase(found);
    callHandler("error", call.onError,
                IpcError(IpcError::Code::timedOut,
                         call.selector + " got no reply within " + std::to_string(call.timeout->count()) + " ms"));
}

// MARK: - Writing (strand)

void IpcConnection::startWrite() {
    if (writing_ || outgoing_.empty() || !socket_) return;
    writing_ = true;
    writeAvailable();
}

void IpcConnection::writeAvailable() {
    const std::uint64_t generation = generation_;
    for (int round = 0; round < roundsPerTurn; ++round) {
        if (outgoing_.empty()) {
            writing_ = false;
            return;
        }
        // Gather as many frames as fit one sendmsg. A frame's descriptors
        // travel with its first byte, so a frame that carries descriptors
        // starts a sendmsg of its own.
        iovec parts[maxIovecs];
        int count = 0;
        std::size_t skip = frontWritten_;
        for (std::size_t i = 0; i < outgoing_.size() && count + 2 <= maxIovecs; ++i) {
            Outgoing& message = outgoing_[i];
            if (i > 0 && !message.endpoints.empty()) break;
            if (skip < message.header.size()) {
                parts[count++] = {message.header.data() + skip, message.header.size() - skip};
                skip = 0;
            } else {
                skip -= message.header.size();
            }
            if (skip < message.payload.size()) {
                parts[count++] = {message.payload.data() + skip, message.payload.size() - skip};
            }
            skip = 0;
        }
        // Descriptors go with the first byte of the frame that carries them.
        std::vector<int> descriptors;
        if (frontWritten_ == 0) {
            for (const auto& endpoint : outgoing_.front().endpoints) descriptors.push_back(endpoint.nativeHandle());
        }
        const ssize_t sent = sendWithDescriptors(socket_->native_handle(), {parts, static_cast<std::size_t>(count)},
                                                 descriptors);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                socket_->async_wait(asio::socket_base::wait_write,
                                    [self = shared_from_this(), generation](const std::error_code& error) {
                                        if (generation != self->generation_ || !self->socket_) return;
                                        if (error) {
                                            self->peerGone(error.message());
                                            return;
                                        }
                                        self->writeAvailable();
                                    });
                return;
            }
            peerGone(errnoText());
            return;
        }
        auto remaining = static_cast<std::size_t>(sent);
        while (remaining > 0) {
            Outgoing& message = outgoing_.front();
            const std::size_t left = message.size() - frontWritten_;
            if (remaining < left) {
                frontWritten_ += remaining;
                break;
            }
            remaining -= left;
            frontWritten_ = 0;
            release(message);
            outgoing_.pop_front();
        }
    }
    asio::post(strand_, [self = shared_from_this(), generation] {
        if (generation == self->generation_ && self->socket_) self->writeAvailable();
    });
}

// MARK: - Failures (strand)

std::string IpcConnection::peerDescription() const {
    std::lock_guard lock(peerMutex_);
    if (!peer_) return role_ == Role::serviceClient ? servicePath_.string() : std::string("unknown peer");
    return "pid " + std::to_string(peer_->pid) + " uid " + std::to_string(peer_->uid) + " " + peer_->executablePath;
}

void IpcConnection::protocolViolation(const std::string& what) {
    ipcLog().error("Closing the connection to {}: {}", peerDescription(), what);
    peerGone(what);
}

void IpcConnection::peerGone(const std::string& why) {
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

void IpcConnection::closeSocket() {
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

void IpcConnection::failEverything(const IpcError& error) {
    auto calls = std::move(pending_);
    pending_.clear();
    auto queued = std::move(outgoing_);
    outgoing_.clear();
    for (const auto& message : queued) release(message);
    for (auto& [id, call] : calls) callHandler("error", call.onError, error);
    for (auto& message : queued) callHandler("error", message.onError, error);
}

void IpcConnection::interrupt() {
    state_ = State::idle;
    ipcLog().info("The connection to {} was interrupted", peerDescription());
    failEverything(IpcError::interrupted());
    callHandler("interruption", interruptionHandler_);
    // Messages sent by the handlers above wait for the next connection.
    kick();
}

void IpcConnection::invalidateNow(const std::string& why) {
    if (state_ == State::invalidated) return;
    state_ = State::invalidated;
    closeSocket();
    ipcLog().info("The connection to {} was invalidated: {}", peerDescription(), why);
    failEverything(IpcError::invalidated());
    auto handler = std::move(invalidationHandler_);
    invalidationHandler_ = nullptr;
    interruptionHandler_ = nullptr;
    exportedObject_.reset();
    callHandler("invalidation", handler);
}

} // namespace pellmark
