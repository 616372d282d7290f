// The counters of one application identity since a flush last took them.
// A deferred decision counts by what the kernel was told at once.
#pragma once

#include <cstdint>

#include "foundation/coding/Date.hpp"
#include "core/model/Decision.hpp"

namespace pellmark {

struct ObservedAppCounts {
    std::int64_t totalEvents = 0;
    std::int64_t blocked = 0;
    std::int64_t allowed = 0;
    Date firstSeen;
    Date lastSeen;

    // Counters of one observation.
    static ObservedAppCounts first(Decision decision, Date at) {
        ObservedAppCounts counts{.firstSeen = at, .lastSeen = at};
        counts.add(decision, at);
        return counts;
    }

    void add(Decision decision, Date at) {
        ++totalEvents;
        if (decision.isAllowedOutcome()) {
            ++allowed;
        } else {
            ++blocked;
        }
        if (at < firstSeen) firstSeen = at;
        if (at > lastSeen) lastSeen = at;
    }

    void merge(const ObservedAppCounts& other) {
        totalEvents += other.totalEvents;
        blocked += other.blocked;
        allowed += other.allowed;
        if (other.firstSeen < firstSeen) firstSeen = other.firstSeen;
        if (other.lastSeen > lastSeen) lastSeen = other.lastSeen;
    }

    bool operator==(const ObservedAppCounts&) const = default;
};

} // namespace pellmark
