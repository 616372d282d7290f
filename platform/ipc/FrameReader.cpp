#include "platform/ipc/FrameReader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ipc/FrameLayout.hpp"

namespace pellmark {

FrameReader::FrameReader(std::size_t maxFrameBytes, std::size_t stagingBytes)
    : maxFrameBytes_(maxFrameBytes), staging_(std::max(stagingBytes, frames::numberSize)) {}

std::span<std::uint8_t> FrameReader::buffer() {
    // Straight into the part when the staging buffer holds nothing and the
    // rest of the part would not fit it anyway.
    if (phase_ == Phase::parts && part_ < partCount_ && begin_ == end_) {
        Bytes& target = partBuffer();
        if (target.size() - partFilled_ >= staging_.size()) {
            direct_ = true;
            return {target.data() + partFilled_, target.size() - partFilled_};
        }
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
        partFilled_ += count;
    } else {
        end_ += count;
    }
}

bool FrameReader::takeNumber(std::uint32_t& value) {
    if (end_ - begin_ < frames::numberSize) return false;
    value = frames::readNumber(staging_.data() + begin_);
    begin_ += frames::numberSize;
    return true;
}

FrameReader::Status FrameReader::refuse(const char* why) {
    malformation_ = why;
    return Status::malformed;
}

void FrameReader::beginPart() {
    partFilled_ = 0;
    if (part_ >= partCount_) return;
    const std::uint32_t length = partLengths_[part_];
    if (part_ == 0) {
        // The envelope's buffer comes back with each frame taken out, so
        // its capacity serves the next envelope.
        current_.envelope.resize(length);
    } else {
        current_.attachments[part_ - 1] = Bytes(length);
    }
}

FrameReader::Status FrameReader::next(Frame& frame) {
    for (;;) {
        switch (phase_) {
        case Phase::frameLength: {
            std::uint32_t length = 0;
            if (!takeNumber(length)) return Status::needMore;
            if (length > maxFrameBytes_) {
                refusedLength_ = length;
                return Status::oversized;
            }
            frameLeft_ = length;
            phase_ = Phase::partCount;
            break;
        }
        case Phase::partCount: {
            if (frameLeft_ < frames::numberSize) return refuse("a frame too short for its part count");
            std::uint32_t count = 0;
            if (!takeNumber(count)) return Status::needMore;
            frameLeft_ -= frames::numberSize;
            if (count == 0 || count > frames::maxParts) return refuse("a frame's part count is out of range");
            if (count > frameLeft_ / frames::numberSize) return refuse("a frame too short for its part lengths");
            frameLeft_ -= count * frames::numberSize;
            partCount_ = count;
            partLengths_.clear();
            phase_ = Phase::partLengths;
            break;
        }
        case Phase::partLengths: {
            while (partLengths_.size() < partCount_) {
                std::uint32_t length = 0;
                if (!takeNumber(length)) return Status::needMore;
                if (length > frameLeft_) return refuse("a frame's parts are longer than the frame");
                frameLeft_ -= length;
                partLengths_.push_back(length);
            }
            if (frameLeft_ != 0) return refuse("a frame's parts are shorter than the frame");
            current_.envelope.clear();
            current_.attachments.clear();
            current_.attachments.resize(partCount_ - 1);
            part_ = 0;
            beginPart();
            phase_ = Phase::parts;
            break;
        }
        case Phase::parts: {
            while (part_ < partCount_) {
                Bytes& target = partBuffer();
                const std::size_t take = std::min(end_ - begin_, target.size() - partFilled_);
                if (take > 0) std::memcpy(target.data() + partFilled_, staging_.data() + begin_, take);
                begin_ += take;
                partFilled_ += take;
                if (partFilled_ < target.size()) return Status::needMore;
                ++part_;
                beginPart();
            }
            std::swap(frame, current_);
            phase_ = Phase::frameLength;
            return Status::frame;
        }
        }
    }
}

} // namespace pellmark
