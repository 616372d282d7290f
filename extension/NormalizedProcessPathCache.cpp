#include "extension/NormalizedProcessPathCache.hpp"

#include "core/policy/PathNormalizer.hpp"

namespace pellmark {

std::string NormalizedProcessPathCache::normalizedPath(const std::string& rawPath) {
    {
        std::lock_guard lock(lock_);
        if (auto hit = state_.values.find(rawPath); hit != state_.values.end()) return hit->second;
    }
    std::string normalized = PathNormalizer::normalize(rawPath);

    std::lock_guard lock(lock_);
    // Another thread may have inserted it meanwhile: keep the first.
    if (auto hit = state_.values.find(rawPath); hit != state_.values.end()) return hit->second;
    // The slots fill in order; once all are used, the next one holds the
    // oldest insertion.
    auto& slot = state_.evictionSlots[state_.nextEvictionIndex];
    if (slot) state_.values.erase(*slot);
    slot = rawPath;
    state_.nextEvictionIndex = (state_.nextEvictionIndex + 1) % capacity;
    state_.values.emplace(rawPath, normalized);
    return normalized;
}

std::size_t NormalizedProcessPathCache::count() const {
    std::lock_guard lock(lock_);
    return state_.values.size();
}

bool NormalizedProcessPathCache::contains(const std::string& rawPath) const {
    std::lock_guard lock(lock_);
    return state_.values.contains(rawPath);
}

} // namespace pellmark
