// A bounded first-in first-out store of activity events in which, once it is
// full, the oldest event gives way to the newest. Every step costs constant
// time; the storage grows to the bound once and is then reused, also across
// swap(). Not thread-safe: its owner guards it.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/model/ActivityEvent.hpp"

namespace pellmark {

class ActivityEventRing {
public:
    // A capacity below 1 counts as 1.
    explicit ActivityEventRing(std::size_t capacity);

    // Appends the event; when the ring was full, hands back the oldest, which
    // it no longer holds.
    std::optional<ActivityEvent> push(ActivityEvent event);
    // Moves the events out, oldest first, to `take`, and leaves the ring
    // empty with its storage kept.
    template <typename Take>
    void drain(Take&& take) {
        const std::size_t count = count_;
        const std::size_t head = head_;
        head_ = 0;
        count_ = 0;
        for (std::size_t i = 0; i < count; ++i) take(std::move(slots_[(head + i) % capacity_]));
    }
    // Exchanges contents and storage in constant time; both keep their own
    // capacity.
    void swap(ActivityEventRing& other) noexcept;

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    bool full() const noexcept { return count_ == capacity_; }

private:
    std::size_t capacity_;
    // Filled up to the bound on first use; slots outside [head_, head_ +
    // count_) hold moved-from events waiting to be reused.
    std::vector<ActivityEvent> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

} // namespace pellmark
