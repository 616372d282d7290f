// The ids of `process_identities` rows this process has already written or
// found, so that a steady stream of events from known processes costs no
// identity statement at all. Shared by every copy of the activity store.
//
// Bounded: any local user can make new identities by running new programs,
// so beyond `capacity` the least recently used ids are dropped (and
// counted). A dropped id costs one lookup when its process is next seen:
// the writer finds the existing row and its id comes back here. Identity
// rows are never deleted, so a cached id never goes stale. Entries are
// stored only after the transaction that resolved them has committed. Safe
// from any thread; `mutex_` is never held while the database is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "foundation/containers/LRUCache.hpp"
#include "daemon/database/ProcessIdentityKey.hpp"

namespace pellmark {

class ProcessIdentityIDCache {
public:
    using IDs = std::unordered_map<ProcessIdentityKey, std::int64_t>;

    // Far more distinct programs than a machine runs in a day; about two
    // megabytes with typical paths.
    static constexpr std::size_t defaultCapacity = 10000;

    // At least 1; throws std::invalid_argument for 0.
    explicit ProcessIdentityIDCache(std::size_t capacity = defaultCapacity) : idsByKey_(capacity) {}

    // The known ids of the given keys, which count as used; unknown keys
    // are absent.
    IDs ids(const std::vector<ProcessIdentityKey>& keys);
    // Adds the entries, replacing an id already held for the same key.
    void store(const IDs& ids);

    std::size_t size() const;
    std::size_t capacity() const { return idsByKey_.capacity(); }
    // Ids dropped to make room.
    std::uint64_t evictionCount() const;

private:
    mutable std::mutex mutex_;
    LRUCache<ProcessIdentityKey, std::int64_t> idsByKey_; // guarded by mutex_
};

} // namespace pellmark
