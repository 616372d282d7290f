/*
 * Each method holds `mutex_` for its whole body and delegates to the LRU cache, so a batch lookup
 * or store is one consistent step.
 */
#include "daemon/database/ProcessIdentityIDCache.hpp"

namespace pellmark {

ProcessIdentityIDCache::IDs ProcessIdentityIDCache::ids(const std::vector<ProcessIdentityKey>& keys) {
    IDs found;
    std::lock_guard lock(mutex_);
    for (const auto& key : keys) {
        // `find` yields a null pointer for an absent key, and the id is copied out while still
        // under the lock.
        if (const std::int64_t* id = idsByKey_.find(key)) found.emplace(key, *id);
    }
    return found;
}

void ProcessIdentityIDCache::store(const IDs& ids) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, id] : ids) idsByKey_.insertOrAssign(key, id);
}

std::size_t ProcessIdentityIDCache::size() const {
    std::lock_guard lock(mutex_);
    return idsByKey_.size();
}

std::uint64_t ProcessIdentityIDCache::evictionCount() const {
    std::lock_guard lock(mutex_);
    return idsByKey_.evictions();
}

} // namespace pellmark
