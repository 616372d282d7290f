// Writes a batch of activity events inside a write transaction that the
// caller holds: resolves each distinct process identity once (insert, or
// find the row an earlier write made), then inserts one row per event with
// statements prepared once for the whole batch.
//
// All or nothing: any failure ends the write and the caller's transaction
// rolls back. Isolating: an event (or identity) the database refuses on its
// own account (a constraint, a trigger) is left out and reported while the
// rest is written; a failure of the write itself (full disk, I/O, busy),
// or the refusal of every event, still ends the write.
#pragma once

#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/model/ActivityEvent.hpp"
#include "daemon/database/ProcessIdentityIDCache.hpp"
#include "daemon/database/RejectedActivityEvent.hpp"

namespace pellmark::ActivityBatchWriter {

enum class Mode { allOrNothing, isolatingRejected };

struct Outcome {
    // The ids resolved for keys the cache did not know; for the cache once
    // the transaction has committed.
    ProcessIdentityIDCache::IDs resolvedIDs;
    std::vector<RejectedActivityEvent> rejected;
};

// `keys` holds the key of each event, in event order; `cachedIDs` the ids
// already known for some of them.
Outcome write(SQLite::Database& db, const std::vector<ActivityEvent>& events,
              const std::vector<ProcessIdentityKey>& keys, const ProcessIdentityIDCache::IDs& cachedIDs, Mode mode);

} // namespace pellmark::ActivityBatchWriter
