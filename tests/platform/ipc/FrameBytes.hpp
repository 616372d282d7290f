// Frames written out byte by byte, independently of OutgoingFrame, for the
// tests that feed the reader and the connections whole frames, broken ones
// included (see FrameLayout.hpp for the layout).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "foundation/coding/Value.hpp"

namespace pellmark::testing {

// 32-bit big-endian numbers, one after the other.
inline Bytes frameNumbers(std::initializer_list<std::uint32_t> numbers) {
    Bytes bytes;
    for (const std::uint32_t number : numbers) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(number >> shift));
    }
    return bytes;
}

// A well-formed frame: the envelope, then the attachments.
inline Bytes frameOf(const Bytes& envelope, const std::vector<Bytes>& attachments = {}) {
    std::size_t body = 4 * (2 + attachments.size()) + envelope.size();
    for (const Bytes& attachment : attachments) body += attachment.size();
    Bytes bytes = frameNumbers({static_cast<std::uint32_t>(body), static_cast<std::uint32_t>(1 + attachments.size()),
                                static_cast<std::uint32_t>(envelope.size())});
    for (const Bytes& attachment : attachments) {
        const Bytes length = frameNumbers({static_cast<std::uint32_t>(attachment.size())});
        bytes.insert(bytes.end(), length.begin(), length.end());
    }
    bytes.insert(bytes.end(), envelope.begin(), envelope.end());
    for (const Bytes& attachment : attachments) bytes.insert(bytes.end(), attachment.begin(), attachment.end());
    return bytes;
}

} // namespace pellmark::testing
