/*
 * Events are held as a deque of chunks, and count_ is a running total that every method updates
 * together with the chunks. allEvents flattens the chunks front to back, so front chunks hold the
 * newest events.
 */
#include "app/dashboard/RetainedActivity.hpp"

#include <algorithm>

namespace pellmark {

std::unordered_set<UUID> RetainedActivity::replaceAll(const std::vector<ActivityEvent>& events, std::size_t limit) {
    clear();
    std::unordered_set<UUID> kept;
    if (limit == 0 || events.empty()) return kept;
    const auto n = std::min(limit, events.size());
    // With limit 3 and five events, only the first three are kept, in a single chunk.
    chunks_.emplace_back(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(n));
    count_ = n;
    for (const auto& event : chunks_.front()) kept.insert(event.id);
    return kept;
}

std::vector<UUID> RetainedActivity::prepend(const std::vector<ActivityEvent>& events, std::size_t limit) {
    if (events.empty()) return {};
    // The batch is cut to the limit before trimming, so on its own it never passes the limit, and
    // trim only has to drop from the back.
    const auto n = std::min(limit, events.size());
    chunks_.emplace_front(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(n));
    count_ += n;
    return trim(limit);
}

std::vector<UUID> RetainedActivity::trim(std::size_t limit) {
    std::vector<UUID> removed;
    while (count_ > limit && !chunks_.empty()) {
        auto& last = chunks_.back();
        const auto excess = count_ - limit;
        // Example: with count 7 and limit 5, the excess is 2. A last chunk of 3 loses its final
        // two events and keeps one. A last chunk of 2 or fewer is dropped whole, and the loop
        // moves on to the next chunk.
        if (last.size() > excess) {
            for (auto it = last.end() - static_cast<std::ptrdiff_t>(excess); it != last.end(); ++it) removed.push_back(it->id);
            last.erase(last.end() - static_cast<std::ptrdiff_t>(excess), last.end());
            count_ -= excess;
        } else {
            for (const auto& event : last) removed.push_back(event.id);
            count_ -= last.size();
            chunks_.pop_back();
        }
    }
    return removed;
}

std::vector<UUID> RetainedActivity::appendOlder(const std::vector<ActivityEvent>& events, std::size_t limit) {
    std::vector<UUID> added;
    // Nothing is added once the cap is reached. With count 4 and limit 5, only the page's first
    // event goes behind.
    if (events.empty() || count_ >= limit) return added;
    const auto n = std::min(limit - count_, events.size());
    chunks_.emplace_back(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(n));
    count_ += n;
    for (const auto& event : chunks_.back()) added.push_back(event.id);
    return added;
}

std::vector<ActivityEvent> RetainedActivity::allEvents() const {
    std::vector<ActivityEvent> all;
    all.reserve(count_);
    for (const auto& chunk : chunks_) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

} // namespace pellmark
