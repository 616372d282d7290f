#include "platform/ipc/FrameReader.hpp"

#include <algorithm>
#include <cstring>

namespace pellmark {

FrameReader::FrameReader(std::size_t maxFrameBytes, std::size_t stagingBytes)
    : maxFrameBytes_(maxFrameBytes), staging_(std::max<std::size_t>(stagingBytes, headerSize)) {}

std::span<std::uint8_t> FrameReader::buffer() {
    // Straight into the body when the staging buffer holds nothing and the
    // rest of the body would not fit it anyway.
    if (inFrame_ && begin_ == end_ && body_.size() - bodyFilled_ >= staging_.size()) {
        direct_ = true;
        return {body_.data() + bodyFilled_, body_.size() - bodyFilled_};
    }
    direct_ = false;
    if (begin_ == end_) {
        begin_ = end_ = 0;
    } else if (end_ == staging_.size()) {
        std::memmove(staging_.data(), staging_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    return {staging_.data() + end_, staging_.size() - end_};
}

void FrameReader::commit(std::size_t count) {
    if (direct_) {
        bodyFilled_ += count;
    } else {
        end_ += count;
    }
}

FrameReader::Status FrameReader::next(Bytes& frame) {
    if (!inFrame_) {
        if (end_ - begin_ < headerSize) return Status::needMore;
        const std::uint8_t* h = staging_.data() + begin_;
        const std::uint32_t length = (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) |
                                     (std::uint32_t{h[2]} << 8) | std::uint32_t{h[3]};
        if (length > maxFrameBytes_) {
            refusedLength_ = length;
            return Status::oversized;
        }
        begin_ += headerSize;
        body_.assign(length, 0);
        bodyFilled_ = 0;
        inFrame_ = true;
    }
    const std::size_t take = std::min(end_ - begin_, body_.size() - bodyFilled_);
    if (take > 0) std::memcpy(body_.data() + bodyFilled_, staging_.data() + begin_, take);
    begin_ += take;
    bodyFilled_ += take;
    if (bodyFilled_ < body_.size()) return Status::needMore;
    frame = std::move(body_);
    body_ = {};
    inFrame_ = false;
    return Status::frame;
}

void writeFrameHeader(std::uint8_t* header, std::uint32_t length) {
    header[0] = static_cast<std::uint8_t>(length >> 24);
    header[1] = static_cast<std::uint8_t>(length >> 16);
    header[2] = static_cast<std::uint8_t>(length >> 8);
    header[3] = static_cast<std::uint8_t>(length);
}

} // namespace pellmark
