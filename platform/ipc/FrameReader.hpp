// Cuts a byte stream into frames: a 32-bit big-endian length, then that many
// bytes. Small frames are parsed out of one staging buffer, so many of them
// cost one receive; the body of a large frame is received straight into its
// own buffer, so a 4 MiB chunk is not copied twice. A length above the limit
// is reported before anything is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/coding/Value.hpp"

namespace pellmark {

class FrameReader {
public:
    static constexpr std::size_t headerSize = 4;

    explicit FrameReader(std::size_t maxFrameBytes, std::size_t stagingBytes = 64 * 1024);

    // Where the next receive should write. Never empty.
    std::span<std::uint8_t> buffer();
    // The receive wrote `count` bytes at the start of the last buffer().
    void commit(std::size_t count);

    enum class Status { frame, needMore, oversized };
    // Takes the next complete frame out, if there is one. After `oversized`
    // the stream cannot be resynchronised: the reader must be discarded.
    Status next(Bytes& frame);

    // The length announced by the frame that was refused as oversized.
    std::uint32_t refusedLength() const { return refusedLength_; }
    // True between frames with nothing buffered: a clean place for the stream to end.
    bool idle() const { return !inFrame_ && begin_ == end_; }

private:
    std::size_t maxFrameBytes_;
    Bytes staging_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool inFrame_ = false;
    Bytes body_;
    std::size_t bodyFilled_ = 0;
    bool direct_ = false;
    std::uint32_t refusedLength_ = 0;
};

// The four header bytes for a body of `length` bytes.
void writeFrameHeader(std::uint8_t* header, std::uint32_t length);

} // namespace pellmark
