// The cutting of a received byte stream into frames, fed in receives of
// every size and against staging buffers of every size, and compared with
// the plain reading of the same stream (FrameLayout.hpp): a frame length,
// a part count, the part lengths, the parts; until a length above the limit
// or a part table that does not add up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/FuzzCheck.hpp"
#include "platform/ipc/FrameLayout.hpp"
#include "platform/ipc/FrameReader.hpp"

using namespace pellmark;

namespace {

// The plain reading and the FrameReader share this limit, so both must refuse exactly the same
// frame lengths.
constexpr std::size_t maxFrameBytes = 1024;

struct PlainFrame {
    std::vector<Bytes> parts;
    bool operator==(const PlainFrame&) const = default;
};

// The end field is the status the plain reading stops at. The endsBetweenFrames field is true only
// when the stream runs out exactly at a frame boundary, an empty stream included.
struct Expected {
    std::vector<PlainFrame> frames;
    FrameReader::Status end = FrameReader::Status::needMore;
    bool endsBetweenFrames = false;
};

// Reads numbers and bytes off the front of the stream.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> stream) : stream_(stream) {}
    std::size_t left() const { return stream_.size() - at_; }
    std::size_t position() const { return at_; }
    // When fewer than numberSize bytes are left, this returns false and consumes nothing, which
    // plainFrame turns into needMore.
    bool number(std::uint32_t& value) {
        if (left() < frames::numberSize) return false;
        value = frames::readNumber(stream_.data() + at_);
        at_ += frames::numberSize;
        return true;
    }
    bool bytes(std::size_t count, Bytes& value) {
        if (left() < count) return false;
        value.assign(stream_.begin() + static_cast<std::ptrdiff_t>(at_),
                     stream_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
        at_ += count;
        return true;
    }

private:
    std::span<const std::uint8_t> stream_;
    std::size_t at_ = 0;
};

// One frame off the cursor: frame, needMore (the stream ends inside it),
// oversized or malformed.
FrameReader::Status plainFrame(Cursor& cursor, PlainFrame& frame) {
    // The length counts everything after itself: the part count, the part-length table and the
    // parts. Oversized is decided from this number alone, before any later byte is needed.
    std::uint32_t length = 0;
    if (!cursor.number(length)) return FrameReader::Status::needMore;
    if (length > maxFrameBytes) return FrameReader::Status::oversized;
    // The count is checked in 64 bits, so count * numberSize cannot overflow. For two parts of 3
    // and 5 bytes, length must equal three numbers plus 8 bytes, or left is non-zero and the frame
    // is malformed.
    std::uint64_t left = length;
    std::uint32_t count = 0;
    if (left < frames::numberSize) return FrameReader::Status::malformed;
    if (!cursor.number(count)) return FrameReader::Status::needMore;
    left -= frames::numberSize;
    if (count == 0 || count > frames::maxParts || std::uint64_t{count} * frames::numberSize > left) {
        return FrameReader::Status::malformed;
    }
    left -= std::uint64_t{count} * frames::numberSize;
    std::vector<std::uint32_t> lengths(count);
    for (auto& part : lengths) {
        if (!cursor.number(part)) return FrameReader::Status::needMore;
        if (part > left) return FrameReader::Status::malformed;
        left -= part;
    }
    if (left != 0) return FrameReader::Status::malformed;
    // The table is judged before the part bytes arrive, so a bad table is malformed even in a
    // stream that ends before its parts.
    frame.parts.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!cursor.bytes(lengths[i], frame.parts[i])) return FrameReader::Status::needMore;
    }
    return FrameReader::Status::frame;
}

Expected plainReading(std::span<const std::uint8_t> stream) {
    Expected expected;
    Cursor cursor(stream);
    for (;;) {
        // The start is taken before the attempt, so needMore at the very end of the stream is told
        // apart from a frame cut short.
        const std::size_t start = cursor.position();
        PlainFrame frame;
        const auto status = plainFrame(cursor, frame);
        if (status != FrameReader::Status::frame) {
            expected.end = status;
            expected.endsBetweenFrames = status == FrameReader::Status::needMore && start == stream.size();
            return expected;
        }
        expected.frames.push_back(std::move(frame));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Both sizes range from 1 to 256, so every receive moves at least one byte.
    const std::size_t stagingBytes = data[0] + std::size_t{1}; // 1 to 256; the reader keeps at least a number
    const std::size_t receiveBytes = data[1] + std::size_t{1};
    const std::span<const std::uint8_t> stream(data + 2, size - 2);
    const Expected expected = plainReading(stream);

    FrameReader reader(maxFrameBytes, stagingBytes);
    std::vector<PlainFrame> frames;
    FrameReader::Status end = FrameReader::Status::needMore;
    FrameReader::Frame frame;
    std::size_t at = 0;
    // Feeding stops at the first refusal, and the bytes after it are never given to the reader.
    while (at < stream.size() && end == FrameReader::Status::needMore) {
        const auto buffer = reader.buffer();
        fuzz::check(!buffer.empty(), "the receive buffer is never empty");
        // Each of the three bounds is at least 1 (the buffer was checked non-empty, and at <
        // size), so every pass makes progress.
        const std::size_t count = std::min({buffer.size(), receiveBytes, stream.size() - at});
        std::memcpy(buffer.data(), stream.data() + at, count);
        reader.commit(count);
        at += count;
        for (;;) {
            // One receive can complete several frames, so all of them are drained before the next
            // receive.
            const auto status = reader.next(frame);
            if (status == FrameReader::Status::needMore) break;
            if (status != FrameReader::Status::frame) {
                end = status;
                break;
            }
            // The envelope and the attachments are flattened into one part list, in the same order
            // the plain reading yields its parts.
            PlainFrame plain;
            plain.parts.push_back(frame.envelope);
            plain.parts.insert(plain.parts.end(), frame.attachments.begin(), frame.attachments.end());
            frames.push_back(std::move(plain));
        }
    }
    fuzz::check(end == expected.end, "a frame is refused exactly when its length or its parts are wrong");
    fuzz::check(frames == expected.frames, "the frames are the ones the stream holds");
    // Idleness is only compared when the stream ran out without a refusal.
    if (end == FrameReader::Status::needMore) {
        fuzz::check(reader.idle() == expected.endsBetweenFrames, "idle exactly between frames");
    }
    return 0;
}
