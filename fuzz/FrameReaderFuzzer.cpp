// The cutting of a received byte stream into frames, fed in receives of
// every size and against staging buffers of every size, and compared with
// the plain reading of the same stream: a four-byte big-endian length, then
// that many bytes, until a length above the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/FuzzCheck.hpp"
#include "platform/ipc/FrameReader.hpp"

using namespace pellmark;

namespace {

constexpr std::size_t maxFrameBytes = 1024;

struct Expected {
    std::vector<Bytes> frames;
    bool oversized = false;
    bool endsBetweenFrames = false;
};

Expected plainReading(std::span<const std::uint8_t> stream) {
    Expected expected;
    std::size_t at = 0;
    while (stream.size() - at >= FrameReader::headerSize) {
        const std::uint32_t length = (std::uint32_t{stream[at]} << 24) | (std::uint32_t{stream[at + 1]} << 16) |
                                     (std::uint32_t{stream[at + 2]} << 8) | std::uint32_t{stream[at + 3]};
        if (length > maxFrameBytes) {
            expected.oversized = true;
            return expected;
        }
        if (stream.size() - at - FrameReader::headerSize < length) return expected;
        const auto body = stream.subspan(at + FrameReader::headerSize, length);
        expected.frames.emplace_back(body.begin(), body.end());
        at += FrameReader::headerSize + length;
    }
    expected.endsBetweenFrames = at == stream.size();
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t stagingBytes = data[0] + std::size_t{1}; // 1 to 256; the reader keeps at least a header
    const std::size_t receiveBytes = data[1] + std::size_t{1};
    const std::span<const std::uint8_t> stream(data + 2, size - 2);
    const Expected expected = plainReading(stream);

    FrameReader reader(maxFrameBytes, stagingBytes);
    std::vector<Bytes> frames;
    bool oversized = false;
    std::size_t at = 0;
    while (at < stream.size() && !oversized) {
        const auto buffer = reader.buffer();
        fuzz::check(!buffer.empty(), "the receive buffer is never empty");
        const std::size_t count = std::min({buffer.size(), receiveBytes, stream.size() - at});
        std::memcpy(buffer.data(), stream.data() + at, count);
        reader.commit(count);
        at += count;
        for (;;) {
            Bytes frame;
            const auto status = reader.next(frame);
            if (status == FrameReader::Status::needMore) break;
            if (status == FrameReader::Status::oversized) {
                oversized = true;
                break;
            }
            frames.push_back(std::move(frame));
        }
    }
    fuzz::check(oversized == expected.oversized, "a length above the limit is refused, and only such a length");
    fuzz::check(frames == expected.frames, "the frames are the ones the stream holds");
    if (!oversized) fuzz::check(reader.idle() == expected.endsBetweenFrames, "idle exactly between frames");
    return 0;
}
