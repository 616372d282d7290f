// The ids of `process_identities` rows this process has already written or
// found, so that a steady stream of events from known processes costs no
// identity statement at all. Shared by every copy of the activity store.
//
// It only grows: identity rows are never deleted, so a cached id never goes
// stale. Entries are stored only after the transaction that resolved them
// has committed. Safe from any thread; `mutex_` is never held while the
// database is used.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "daemon/database/ProcessIdentityKey.hpp"

namespace pellmark {

class ProcessIdentityIDCache {
public:
    using IDs = std::unordered_map<ProcessIdentityKey, std::int64_t>;

    // The known ids of the given keys; unknown keys are absent.
    IDs ids(const std::vector<ProcessIdentityKey>& keys) const;
    // Adds the entries, replacing an id already held for the same key.
    void store(const IDs& ids);

    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    IDs idsByKey_; // guarded by mutex_
};

} // namespace pellmark
