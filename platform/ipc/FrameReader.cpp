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
    // rest of the part would not fit it anyway: a slice at a time, zeroed
    // just before the kernel fills it, while it is still in the cache,
    // rather than the whole part zeroed up front.
    if (phase_ == Phase::parts && part_ < partCount_ && begin_ == end_) {
        Bytes& target = partBuffer();
        const std::size_t rest = partLengths_[part_] - partFilled_;
        if (rest >= staging_.size()) {
            const std::size_t slice = std::min(rest, directSliceBytes);
            target.resize(partFilled_ + slice);
            direct_ = true;
            return {target.data() + partFilled_, slice};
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
        partBuffer().resize(partFilled_);
        direct_ = false;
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
    // Room for the whole part now, filled as bytes arrive. The envelope's
    // buffer comes back with each frame taken out, so its capacity serves
    // the next envelope.
    Bytes& target = partBuffer();
    target.clear();
    target.reserve(partLengths_[part_]);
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
                // A slice handed out for a receive that never came is not part of the part.
                target.resize(partFilled_);
                const std::size_t take = std::min(end_ - begin_, partLengths_[part_] - partFilled_);
                const auto* first = staging_.data() + begin_;
                target.insert(target.end(), first, first + take);
                begin_ += take;
                partFilled_ += take;
                if (partFilled_ < partLengths_[part_]) return Status::needMore;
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
