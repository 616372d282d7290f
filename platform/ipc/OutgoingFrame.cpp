#include "platform/ipc/OutgoingFrame.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "foundation/coding/BinaryPlist.hpp"
#include "platform/ipc/FrameLayout.hpp"

namespace pellmark {

OutgoingFrame::OutgoingFrame(const Value& envelope, std::vector<Bytes> attachments)
    : head_(bplist::write(envelope)), attachments_(std::move(attachments)) {
    const std::size_t parts = 1 + attachments_.size();
    const std::size_t numbersSize = frames::numberSize * (2 + parts);
    std::size_t body = numbersSize - frames::numberSize + head_.size();
    for (const Bytes& attachment : attachments_) body += attachment.size();
    size_ = frames::numberSize + body;

    // The encoder leaves room behind the envelope, so making room for the
    // numbers in front of it rarely reallocates. Numbers that do not fit 32
    // bits are written cut short: such a frame does not fit(), and is never
    // written.
    const std::size_t envelopeSize = head_.size();
    head_.insert(head_.begin(), numbersSize, 0);
    std::uint8_t* at = head_.data();
    const auto put = [&at](std::size_t value) {
        frames::writeNumber(at, static_cast<std::uint32_t>(value));
        at += frames::numberSize;
    };
    put(body);
    put(parts);
    put(envelopeSize);
    for (const Bytes& attachment : attachments_) put(attachment.size());
}

bool OutgoingFrame::fits(std::size_t maxFrameBytes) const {
    return bodySize() <= std::min<std::size_t>(maxFrameBytes, std::numeric_limits<std::uint32_t>::max()) &&
           attachments_.size() <= frames::maxAttachments;
}

bool OutgoingFrame::gather(std::size_t offset, std::span<iovec> parts, std::size_t& used) const {
    used = 0;
    const auto add = [&](const Bytes& bytes) {
        if (offset >= bytes.size()) {
            offset -= bytes.size();
            return true;
        }
        if (used == parts.size()) return false;
        parts[used++] = {const_cast<std::uint8_t*>(bytes.data()) + offset, bytes.size() - offset};
        offset = 0;
        return true;
    };
    if (!add(head_)) return false;
    return std::all_of(attachments_.begin(), attachments_.end(), add);
}

} // namespace pellmark
