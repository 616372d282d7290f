// Messages both ways and the bookkeeping of calls: what is sent is checked
// against the remote interface and gets a request id when it wants a reply;
// a call waits, with its reply and error handlers and its time limit, until
// exactly one of them ends it: its reply, an error, the time limit, or the
// interruption or invalidation that fails every outstanding call. Incoming
// messages are checked against the exported interface and handed to the
// exported object, a call's with the IpcReply that answers it.
#include <asio/post.hpp>

#include "platform/ipc/IpcConnectionImpl.hpp"
#include "platform/ipc/IpcLog.hpp"

namespace pellmark {

// MARK: - Sending (any thread)

void IpcConnectionImpl::postError(ErrorHandler handler, IpcError error) {
    // Without a handler the failure is dropped. Posting it to the strand means an error handler
    // never runs inside the caller's own send, on the caller's thread.
    if (!handler) return;
    asio::post(strand_, [handler = std::move(handler), error = std::move(error)] {
        callIpcHandler("error", handler, error);
    });
}

void IpcConnectionImpl::send(const std::string& selector, IpcArguments arguments, ReplyHandler onReply,
                             ErrorHandler onError, std::optional<std::chrono::milliseconds> timeout) {
    // The presence of a reply handler alone makes this a call, which gets a request id, a pending
    // entry and possibly a timer.
    const bool wantsReply = static_cast<bool>(onReply);
    const SelectorDescription* description = remoteInterface_ ? remoteInterface_->find(selector) : nullptr;
    if (description == nullptr) {
        postError(std::move(onError), IpcError(IpcError::Code::invalidMessage,
                                               "Unknown selector " + selector + " of the remote interface"));
        return;
    }
    // The interface fixes for each selector whether it is a call. A one-way selector sent with a
    // reply handler, or a call sent without one, is refused before anything is encoded.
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

    // The atomic counter gives distinct ids to sends on different threads, and one-way messages
    // carry 0. deliverReply relies on every id below the counter having been issued by this side.
    const std::uint64_t requestId = wantsReply ? nextRequestId_.fetch_add(1) : 0;
    Outgoing message;
    std::vector<Bytes> attachments;
    // Encoding moves the payloads out of arguments into attachments and gathers endpoints into the
    // message, so arguments is not used again after this.
    const Value envelope = encodeEnvelope(wantsReply ? EnvelopeKind::call : EnvelopeKind::oneWay, requestId, selector,
                                          std::move(arguments), message.endpoints, attachments);
    message.frame = OutgoingFrame(envelope, std::move(attachments));
    if (!message.frame.fits(limits_.maxFrameBytes)) {
        postError(std::move(onError),
                  IpcError(IpcError::Code::messageTooLarge,
                           selector + " is " + std::to_string(message.frame.bodySize()) +
                               " bytes, above the limit of " + std::to_string(limits_.maxFrameBytes)));
        return;
    }
    // reserve counts the message's size against the outgoing queue on the caller's thread. counted
    // records that this space was taken, for release to return it.
    if (!reserve(message.size())) {
        // The caller's error handler hears of it and reports it as it sees
        // fit; a line here for each message would flood the log while a
        // peer stalls.
        ipcLog().debug("Outgoing queue full; {} not sent", selector);
        postError(std::move(onError), IpcError(IpcError::Code::queueFull, "The outgoing queue is full; " + selector +
                                                                              " was not sent"));
        return;
    }
    message.counted = true;

    // A call's error handler lives in its pending entry, while a one-way message carries its own,
    // so failEverything can still reach both kinds.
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
    // The queueing runs on the strand, which owns pending_ and outgoing_. The shared pointer keeps
    // the connection alive until then.
    asio::post(strand_, [self = shared_from_this(), requestId, message = std::move(message),
                         call = std::move(call)]() mutable {
        self->enqueueCall(std::move(message), requestId, std::move(call));
    });
}

void IpcConnectionImpl::sendReply(std::uint64_t requestId, const std::string& selector, IpcArguments* arguments,
                                  const std::string& failure) {
    Outgoing message;
    std::vector<Bytes> attachments;
    // A null arguments means a failure reply that carries the failure text instead of values.
    const Value envelope = arguments != nullptr ? encodeEnvelope(EnvelopeKind::reply, requestId, selector,
                                                                 std::move(*arguments), message.endpoints, attachments)
                                                : encodeFailureReply(requestId, selector, failure);
    message.frame = OutgoingFrame(envelope, std::move(attachments));
    // An oversized reply is replaced by a failure reply with no endpoints or attachments, so the
    // caller still learns that its call ended instead of waiting out its time limit.
    if (!message.frame.fits(limits_.maxFrameBytes)) {
        ipcLog().error("The reply to {} is too large to send ({} bytes)", selector, message.frame.bodySize());
        message.endpoints.clear();
        message.frame = OutgoingFrame(
            encodeFailureReply(requestId, selector, "The reply to " + selector + " is too large"), {});
    }
    if (!reserve(message.size())) {
        // The peer sends calls but does not read the answers.
        asio::post(strand_, [self = shared_from_this()] {
            self->protocolViolation("the outgoing queue is full of unread replies");
        });
        return;
    }
    message.counted = true;
    asio::post(strand_, [self = shared_from_this(), message = std::move(message)]() mutable {
        self->enqueue(std::move(message));
    });
}

// MARK: - Outstanding calls (strand)

void IpcConnectionImpl::enqueueCall(Outgoing message, std::uint64_t requestId, std::optional<PendingCall> call) {
    // State was not checked on the sending thread, so invalidation may land between send and this
    // point. The reserved space is given back, and whichever error handler exists hears
    // invalidated.
    if (state_ == State::invalidated) {
        release(message);
        callIpcHandler("error", call ? call->onError : message.onError, IpcError::invalidated());
        return;
    }
    if (call) {
        if (call->timeout) {
            // The timer runs on the strand and holds only a weak pointer, so it does not keep the
            // connection alive. A cancelled wait does nothing, and timeOut ignores an id that has
            // already been answered.
            call->timer = std::make_unique<asio::steady_timer>(strand_, *call->timeout);
            call->timer->async_wait([weak = weak_from_this(), requestId](const std::error_code& error) {
                if (error) return;
                if (auto self = weak.lock()) self->timeOut(requestId);
            });
        }
        // The entry is in place before the message is queued for writing, so any reply to it finds
        // it.
        pending_.emplace(requestId, std::move(*call));
    }
    enqueue(std::move(message));
}

void IpcConnectionImpl::deliverReply(const EnvelopeHeader& header, std::vector<FileDescriptor>& descriptors,
                                     std::vector<Bytes>& attachments) {
    const auto found = pending_.find(header.requestId);
    if (found == pending_.end()) {
        // A missing id below the counter was issued here and has already ended. Only an id that
        // was never issued is a violation: with the counter at 8, a reply for 5 is dropped, while
        // a reply for 9 closes the connection.
        if (header.requestId < nextRequestId_.load()) {
            // The call already ended (time limit); its late answer is dropped.
            ipcLog().debug("Dropped a late reply to {}", header.selector);
            return;
        }
        protocolViolation("a reply to a call never made");
        return;
    }
    // The entry is removed before any handler runs, so each call ends exactly once, even if the
    // handler sends new calls.
    PendingCall call = std::move(found->second);
    pending_.erase(found);
    // The caller hears an error first, then the connection closes, because the peer mixed up its
    // answers.
    if (header.selector != call.selector) {
        callIpcHandler("error", call.onError,
                       IpcError(IpcError::Code::invalidMessage, "The reply does not belong to " + call.selector));
        protocolViolation("a reply for " + header.selector + " answered " + call.selector);
        return;
    }
    if (header.error) {
        callIpcHandler("error", call.onError, IpcError(IpcError::Code::noReply, *header.error));
        return;
    }
    IpcArguments arguments;
    try {
        // decodeArguments throws when the reply does not fit replyDescriptions. The call fails and
        // the connection is closed, because the peer broke the interface.
        arguments = decodeArguments(*header.argumentSlots, call.replyDescriptions, descriptors, attachments);
    } catch (const IpcProtocolError& error) {
        callIpcHandler("error", call.onError,
                       IpcError(IpcError::Code::invalidMessage,
                                "The reply to " + call.selector + " does not fit the interface: " + error.what()));
        protocolViolation("the reply to " + call.selector + ": " + error.what());
        return;
    }
    callIpcHandler("reply", call.onReply, std::move(arguments));
}

void IpcConnectionImpl::timeOut(std::uint64_t requestId) {
    // A reply or failEverything may already have ended the call, and then nothing is found.
    // timeout always holds a value here, since only calls that have one get a timer.
    const auto found = pending_.find(requestId);
    if (found == pending_.end()) return;
    PendingCall call = std::move(found->second);
    pending_.erase(found);
    callIpcHandler("error", call.onError,
                   IpcError(IpcError::Code::timedOut,
                            call.selector + " got no reply within " + std::to_string(call.timeout->count()) + " ms"));
}

void IpcConnectionImpl::failEverything(const IpcError& error) {
    // Both containers are moved out and cleared before any handler runs, so a handler that sends
    // again fills fresh containers, not ones being iterated. Space is released first so that those
    // new sends are not refused for room held by failed messages.
    auto calls = std::move(pending_);
    pending_.clear();
    auto queued = std::move(outgoing_);
    outgoing_.clear();
    for (const auto& message : queued) release(message);
    for (auto& [id, call] : calls) callIpcHandler("error", call.onError, error);
    for (auto& message : queued) callIpcHandler("error", message.onError, error);
}

// MARK: - Incoming messages (strand)

void IpcConnectionImpl::deliverIncoming(const EnvelopeHeader& header, std::vector<FileDescriptor>& descriptors,
                                        std::vector<Bytes>& attachments) {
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
    // Only replies may carry error text, so a call or one-way message that has it is malformed.
    if (header.error) {
        protocolViolation("an error text in a message");
        return;
    }
    IpcMessage message;
    message.selector = header.selector;
    try {
        message.arguments = decodeArguments(*header.argumentSlots, description->arguments, descriptors, attachments);
    } catch (const IpcProtocolError& error) {
        protocolViolation(header.selector + ": " + error.what());
        return;
    }
    if (isCall) {
        // The reply state holds a weak pointer, so a reply the handler keeps does not keep the
        // connection alive. It carries the reply descriptions that its answer will be checked
        // against.
        auto state = std::make_shared<IpcReply::State>();
        state->connection = weak_from_this();
        state->requestId = header.requestId;
        state->selector = header.selector;
        state->replyDescriptions = description->replyArguments;
        message.reply = IpcReply(std::move(state));
    }
    // Hold the object: the handler may invalidate the connection.
    const auto object = exportedObject_;
    // Exceptions from the handler are logged and swallowed, so a failing handler does not throw
    // out of the strand.
    try {
        object->receive(std::move(message));
    } catch (...) {
        log::logEscapedException("ipc", "The handler of " + header.selector);
    }
}

} // namespace pellmark
