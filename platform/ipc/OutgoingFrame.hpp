// One frame ready to be written (FrameLayout.hpp): a head with the lengths
// and the encoded envelope, then the attachments, written from the buffers
// the caller handed over, never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <sys/uio.h>

#include "foundation/coding/Value.hpp"

namespace pellmark {

class OutgoingFrame {
public:
    OutgoingFrame() = default;
    OutgoingFrame(const Value& envelope, std::vector<Bytes> attachments);

    // What the frame announces as its length: everything after that number.
    std::size_t bodySize() const { return size_ - sizeof(std::uint32_t); }
    // Bytes on the wire.
    std::size_t size() const { return size_; }
    // Whether the receiver will take it: its length within the limit, and
    // no more attachments than a frame carries.
    bool fits(std::size_t maxFrameBytes) const;

    // Describes the bytes from `offset` on in the first entries of `parts`;
    // `used` tells how many. False when they did not all fit.
    bool gather(std::size_t offset, std::span<iovec> parts, std::size_t& used) const;

private:
    Bytes head_;
    std::vector<Bytes> attachments_;
    std::size_t size_ = 0;
};

} // namespace pellmark
