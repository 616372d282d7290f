// How a frame lies on the socket:
//   the length of the rest of the frame, at most the connection's limit;
//   the number of its parts, 1 to maxParts;
//   the length of each part, adding up to the rest of the frame;
//   the parts: first the envelope (a binary property list), then the
//   frame's attachments, the data arguments the envelope names by index.
// Every number is 32 bits, big-endian.
//
// Data travels beside the envelope rather than inside it: the sender writes
// it from the buffer it was handed and the receiver reads it into the
// buffer it delivers, so a 4 MiB chunk never passes through the property
// list encoder or decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellmark::frames {

constexpr std::size_t numberSize = 4;
// Selectors take a handful of arguments; the bound keeps a hostile frame
// from announcing millions of empty parts.
constexpr std::size_t maxAttachments = 64;
constexpr std::size_t maxParts = 1 + maxAttachments;

inline void writeNumber(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

inline std::uint32_t readNumber(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
           std::uint32_t{at[3]};
}

} // namespace pellmark::frames
