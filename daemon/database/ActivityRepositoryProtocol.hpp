// The activity store as its users see it: writing events, reading them back
// a page at a time with their count, retention, and relabelling deferred
// events once a rule decides them. Every operation fails with
// DatabaseError::queryFailed ("read" or "write").
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/coding/Date.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/ActivityFilter.hpp"
#include "core/model/Rule.hpp"
#include "daemon/database/RejectedActivityEvent.hpp"

namespace pellmark {

class ActivityRepositoryProtocol {
public:
    virtual ~ActivityRepositoryProtocol() = default;

    // Writes one event, as insertBatch does a list of one.
    virtual void insert(const ActivityEvent& event) = 0;
    // Writes the events in one transaction: all of them or none.
    virtual void insertBatch(const std::vector<ActivityEvent>& events) = 0;
    // Writes the events in one transaction, leaving out those the database
    // refuses on their own account, and returns them. When the database
    // refuses every event, or fails for a reason that is not about one event
    // (a full disk, a busy or read-only file), nothing is written and the
    // operation fails, so the caller can keep the batch for another try.
    virtual std::vector<RejectedActivityEvent> insertBatchIsolatingRejected(
        const std::vector<ActivityEvent>& events) = 0;

    // The events the filter lets through, newest first. An offset without a
    // limit is ignored. Rows that do not convert back to events are left
    // out, so a page may hold fewer events than the limit.
    virtual std::vector<ActivityEvent> query(const std::optional<ActivityFilter>& filter,
                                             std::optional<std::int64_t> limit,
                                             std::optional<std::int64_t> offset) = 0;
    // How many stored rows the filter lets through.
    virtual std::int64_t count(const std::optional<ActivityFilter>& filter) = 0;

    // Deletes the events older than the date (one at the date stays);
    // returns how many.
    virtual std::int64_t deleteEvents(Date olderThan) = 0;
    // Keeps the newest `keepingNewest` events and, of the older ones, the
    // `reservePerDecision` newest denied, deferred-denied and
    // deferred-allowed events each; returns how many were deleted. Keeping
    // fewer than 1 deletes every event.
    virtual std::int64_t pruneEvents(std::int64_t keepingNewest, std::int64_t reservePerDecision) = 0;
    // Gives the stored deferred events that an allow or deny rule covers the
    // rule's decision, with the rule as their source; returns how many.
    virtual std::int64_t applyRuleRetroactively(const Rule& rule) = 0;
};

} // namespace pellmark
