// The activity store as its users see it: here, the retention operations
// that maintenance runs.
#pragma once

#include <cstdint>

#include "core/coding/Date.hpp"

namespace pellmark {

class ActivityRepositoryProtocol {
public:
    virtual ~ActivityRepositoryProtocol() = default;

    // Deletes the events older than the date (one at the date stays);
    // returns how many.
    virtual std::int64_t deleteEvents(Date olderThan) = 0;
    // Keeps the newest `keepingNewest` events and, of the older ones, the
    // `reservePerDecision` newest denied, deferred-denied and
    // deferred-allowed events each; returns how many were deleted. Keeping
    // fewer than 1 deletes every event.
    virtual std::int64_t pruneEvents(std::int64_t keepingNewest, std::int64_t reservePerDecision) = 0;
};

} // namespace pellmark
