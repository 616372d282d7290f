/*
 * An LRU cache. entries_ maps a file identity to its answer, its dependencies and an iterator into
 * recency_, which lists identities from most to least recently used. A hit in find() or store()
 * moves to the front by splice, which keeps every stored iterator valid. A store() into a full
 * cache evicts the back.
 */
#include "platform/security/CodeIdentityCache.hpp"

namespace pellmark {

// A capacity of 0 is raised to 1. That way the eviction branch only runs when recency_ holds at
// least one entry for back() to read.
CodeIdentityCache::CodeIdentityCache(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

std::optional<StaticCode> CodeIdentityCache::find(const FileIdentity& file, const std::string& path,
                                                  const Dependencies& dependencies) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(file);
    if (found == entries_.end()) return std::nullopt;
    Entry& entry = found->second;
    // A different path or changed dependencies count as a miss. The entry stays, and its place in
    // the recency order is unchanged.
    if (entry.code.path != path || entry.dependencies != dependencies) return std::nullopt;
    recency_.splice(recency_.begin(), recency_, entry.recency);
    return entry.code;
}

void CodeIdentityCache::store(const StaticCode& code, const Dependencies& dependencies) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(code.file);
    if (found != entries_.end()) {
        found->second.code = code;
        found->second.dependencies = dependencies;
        recency_.splice(recency_.begin(), recency_, found->second.recency);
        return;
    }
    // Evicts only for a new identity. Replacing an existing entry above never changes the size.
    if (entries_.size() >= capacity_) {
        entries_.erase(recency_.back());
        recency_.pop_back();
    }
    recency_.push_front(code.file);
    entries_.emplace(code.file, Entry{code, dependencies, recency_.begin()});
}

std::size_t CodeIdentityCache::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace pellmark
