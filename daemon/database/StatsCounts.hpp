// The counters of one statistics key, and how a decision adds to them. A
// deferred decision counts as pending and, by its immediate answer, as
// pending-allow or pending-deny; those two are parts of pending and never
// add to a total.
#pragma once

#include <cstdint>

#include "core/model/Decision.hpp"

namespace pellmark {

struct StatsCounts {
    std::int64_t blocked = 0;
    std::int64_t allowed = 0;
    std::int64_t pending = 0;
    std::int64_t pendingAllow = 0;
    std::int64_t pendingDeny = 0;

    std::int64_t total() const { return blocked + allowed + pending; }

    // Adds `count` events of the decision.
    void add(Decision decision, std::int64_t count);
    // Adds every counter of another.
    void add(const StatsCounts& other);

    bool operator==(const StatsCounts&) const = default;
};

} // namespace pellmark
