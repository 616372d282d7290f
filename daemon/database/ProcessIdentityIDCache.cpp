#include "daemon/database/ProcessIdentityIDCache.hpp"

namespace pellmark {

ProcessIdentityIDCache::IDs ProcessIdentityIDCache::ids(const std::vector<ProcessIdentityKey>& keys) const {
    IDs found;
    std::lock_guard lock(mutex_);
    for (const auto& key : keys) {
        if (const auto it = idsByKey_.find(key); it != idsByKey_.end()) found.emplace(key, it->second);
    }
    return found;
}

void ProcessIdentityIDCache::store(const IDs& ids) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, id] : ids) idsByKey_.insert_or_assign(key, id);
}

std::size_t ProcessIdentityIDCache::size() const {
    std::lock_guard lock(mutex_);
    return idsByKey_.size();
}

} // namespace pellmark
