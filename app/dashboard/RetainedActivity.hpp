// The events the dashboard keeps in memory, newest first, in chunks so a
// live batch goes in front and an older page behind without copying what
// is held. The oldest go first when the cap is passed.
#pragma once

#include <deque>
#include <unordered_set>
#include <vector>

#include "core/model/ActivityEvent.hpp"

namespace pellmark {

class RetainedActivity {
public:
    // Keeps the first `limit` events; answers the ids kept.
    std::unordered_set<UUID> replaceAll(const std::vector<ActivityEvent>& events, std::size_t limit);
    // A batch in front (cut to the limit), then the oldest beyond the limit
    // dropped; answers the ids dropped.
    std::vector<UUID> prepend(const std::vector<ActivityEvent>& events, std::size_t limit);
    std::vector<UUID> trim(std::size_t limit);
    // An older page behind, only as far as it fits; answers the ids added.
    std::vector<UUID> appendOlder(const std::vector<ActivityEvent>& events, std::size_t limit);
    std::vector<ActivityEvent> allEvents() const;
    std::size_t count() const { return count_; }
    std::size_t chunkCount() const { return chunks_.size(); }
    void clear() {
        chunks_.clear();
        count_ = 0;
    }

private:
    std::deque<std::vector<ActivityEvent>> chunks_;
    std::size_t count_ = 0;
};

} // namespace pellmark
