// Cuts a byte stream into frames (FrameLayout.hpp). Small frames are parsed
// out of one staging buffer, so many of them cost one receive; the rest of a
// large part is received straight into the buffer that part is delivered
// in, so a 4 MiB attachment is copied by the kernel and by nobody else. A
// frame length above the limit is reported before anything is allocated
// for it, and the part lengths must add up to it before any part is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/coding/Value.hpp"

namespace pellmark {

class FrameReader {
public:
    struct Frame {
        Bytes envelope;
        std::vector<Bytes> attachments;
    };

    explicit FrameReader(std::size_t maxFrameBytes, std::size_t stagingBytes = 64 * 1024);

    // Where the next receive should write. Never empty.
    std::span<std::uint8_t> buffer();
    // The receive wrote `count` bytes at the start of the last buffer().
    void commit(std::size_t count);

    enum class Status { frame, needMore, oversized, malformed };
    // Takes the next complete frame out, if there is one, into `frame`; what
    // `frame` held before goes back to the reader to be reused. After
    // `oversized` or `malformed` the stream cannot be resynchronised: the
    // reader must be discarded.
    Status next(Frame& frame);

    // The length announced by the frame that was refused as oversized.
    std::uint32_t refusedLength() const { return refusedLength_; }
    // Why the frame was refused as malformed.
    const char* malformation() const { return malformation_; }
    // True between frames with nothing buffered: a clean place for the stream to end.
    bool idle() const { return phase_ == Phase::frameLength && begin_ == end_; }

private:
    enum class Phase { frameLength, partCount, partLengths, parts };

    bool takeNumber(std::uint32_t& value);
    Status refuse(const char* why);
    void beginPart();
    Bytes& partBuffer() { return part_ == 0 ? current_.envelope : current_.attachments[part_ - 1]; }

    std::size_t maxFrameBytes_;
    Bytes staging_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;

    Phase phase_ = Phase::frameLength;
    std::uint32_t frameLeft_ = 0; // bytes of the frame no number has accounted for yet
    std::uint32_t partCount_ = 0;
    std::vector<std::uint32_t> partLengths_;
    std::size_t part_ = 0; // the part being filled
    std::size_t partFilled_ = 0;
    // Receives straight into a part take at most this much at a time: about
    // what a socket holds in flight.
    static constexpr std::size_t directSliceBytes = 256 * 1024;
    Frame current_;
    bool direct_ = false;

    std::uint32_t refusedLength_ = 0;
    const char* malformation_ = "";
};

} // namespace pellmark
