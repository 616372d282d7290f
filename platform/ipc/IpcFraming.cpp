// Frames on the socket (FrameLayout.hpp). Reading takes them out of the
// stream with the descriptors that came along and hands each to the
// connection by kind; writing gathers queued frames, attachments where they
// lie, into few sendmsg calls, a frame's descriptors with its first byte.
// The outgoing queue is bounded in messages and bytes.
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/uio.h>

#include <asio/post.hpp>

#include "foundation/coding/BinaryPlist.hpp"
#include "platform/ipc/DescriptorPassing.hpp"
#include "platform/ipc/IpcConnectionImpl.hpp"

namespace pellmark {
namespace {

constexpr std::size_t maxDescriptorsPerReceive = 16;
// Descriptors received but not yet claimed by a frame; more means the peer
// sends descriptors no frame asks for.
constexpr std::size_t maxHeldDescriptors = 64;
// Enough for a few hundred small frames per sendmsg; well below IOV_MAX.
constexpr std::size_t maxIovecs = 256;
// Rounds of reading or writing before the strand lets other work run.
constexpr int roundsPerTurn = 16;

} // namespace

std::string ipcErrnoText() { return std::strerror(errno); }

// MARK: - The queue bound (any thread)

bool IpcConnectionImpl::reserve(std::size_t bytes) {
    std::lock_guard lock(queueMutex_);
    if (queuedMessages_ + 1 > limits_.maxQueuedMessages || queuedBytes_ + bytes > limits_.maxQueuedBytes) {
        return false;
    }
    ++queuedMessages_;
    queuedBytes_ += bytes;
    return true;
}

void IpcConnectionImpl::release(const Outgoing& message) {
    if (!message.counted) return;
    std::lock_guard lock(queueMutex_);
    --queuedMessages_;
    queuedBytes_ -= message.size();
}

// MARK: - The queue (strand)

void IpcConnectionImpl::enqueue(Outgoing message) {
    if (state_ == State::invalidated) {
        release(message);
        callIpcHandler("error", message.onError, IpcError::invalidated());
        return;
    }
    outgoing_.push_back(std::move(message));
    kick();
}

// MARK: - Reading (strand)

void IpcConnectionImpl::startRead() {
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

void IpcConnectionImpl::readAvailable() {
    const std::uint64_t generation = generation_;
    // Handed back and forth with the reader, so one envelope buffer serves
    // every frame of this turn.
    FrameReader::Frame frame;
    for (int round = 0; round < roundsPerTurn; ++round) {
        std::vector<FileDescriptor> descriptors;
        const auto [received, truncated] = receiveWithDescriptors(socket_->native_handle(), reader_.buffer(),
                                                                  descriptors, maxDescriptorsPerReceive);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                startRead();
                return;
            }
            peerGone(ipcErrnoText());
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
        for (;;) {
            const auto status = reader_.next(frame);
            if (status == FrameReader::Status::needMore) break;
            if (status == FrameReader::Status::oversized) {
                protocolViolation("a frame of " + std::to_string(reader_.refusedLength()) +
                                  " bytes exceeds the limit of " + std::to_string(limits_.maxFrameBytes) + " bytes");
                return;
            }
            if (status == FrameReader::Status::malformed) {
                protocolViolation(std::string("garbage frame: ") + reader_.malformation());
                return;
            }
            handleFrame(frame);
            if (generation != generation_ || !socket_) return; // the frame ended this session
        }
    }
    // More may be waiting; let other work on this loop run first.
    asio::post(strand_, [self = shared_from_this(), generation] {
        if (generation == self->generation_ && self->socket_) self->readAvailable();
    });
}

void IpcConnectionImpl::handleFrame(FrameReader::Frame& frame) {
    Value envelope;
    EnvelopeHeader header;
    try {
        envelope = bplist::read(frame.envelope);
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
    case EnvelopeKind::oneWay: deliverIncoming(header, descriptors, frame.attachments); return;
    case EnvelopeKind::reply: deliverReply(header, descriptors, frame.attachments); return;
    }
}

// MARK: - Writing (strand)

void IpcConnectionImpl::startWrite() {
    if (writing_ || outgoing_.empty() || !socket_) return;
    writing_ = true;
    // Written once the strand has run what is queued on it now: the
    // messages of a burst go out together, in few sendmsg calls, rather
    // than one call each.
    asio::post(strand_, [self = shared_from_this(), generation = generation_] {
        if (generation == self->generation_ && self->socket_) self->writeAvailable();
    });
}

void IpcConnectionImpl::writeAvailable() {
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
        std::size_t count = 0;
        std::size_t offset = frontWritten_;
        for (std::size_t i = 0; i < outgoing_.size() && count < maxIovecs; ++i) {
            const Outgoing& message = outgoing_[i];
            if (i > 0 && !message.endpoints.empty()) break;
            std::size_t used = 0;
            const bool whole = message.frame.gather(offset, {parts + count, maxIovecs - count}, used);
            count += used;
            if (!whole) break;
            offset = 0;
        }
        // Descriptors go with the first byte of the frame that carries them.
        std::vector<int> descriptors;
        if (frontWritten_ == 0) {
            for (const auto& endpoint : outgoing_.front().endpoints) descriptors.push_back(endpoint.nativeHandle());
        }
        const ssize_t sent = sendWithDescriptors(socket_->native_handle(), {parts, count}, descriptors);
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
            peerGone(ipcErrnoText());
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

} // namespace pellmark
