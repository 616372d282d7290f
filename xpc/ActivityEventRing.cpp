#include "xpc/ActivityEventRing.hpp"

#include <algorithm>
#include <utility>

namespace pellmark {

ActivityEventRing::ActivityEventRing(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::optional<ActivityEvent> ActivityEventRing::push(ActivityEvent event) {
    if (count_ == capacity_) {
        std::optional<ActivityEvent> oldest = std::exchange(slots_[head_], std::move(event));
        head_ = (head_ + 1) % capacity_;
        return oldest;
    }
    const std::size_t slot = (head_ + count_) % capacity_;
    // Until the ring first filled up, the next slot may not exist yet; head_
    // only moves off 0 once it is full, so the new slot is the next one.
    if (slot == slots_.size()) {
        slots_.push_back(std::move(event));
    } else {
        slots_[slot] = std::move(event);
    }
    ++count_;
    return std::nullopt;
}

void ActivityEventRing::swap(ActivityEventRing& other) noexcept {
    std::swap(capacity_, other.capacity_);
    slots_.swap(other.slots_);
    std::swap(head_, other.head_);
    std::swap(count_, other.count_);
}

} // namespace pellmark
