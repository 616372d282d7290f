#include "extension/RefinedSignerTypeCache.hpp"

namespace pellmark {

SignerType RefinedSignerTypeCache::refineSignerType(SignerType coarse, const std::string& processPath) {
    if (coarse != SignerType::developerID) return coarse;
    {
        std::lock_guard lock(lock_);
        if (auto hit = cache_.find(processPath); hit != cache_.end()) return hit->second;
    }
    // A program that cannot be checked keeps the class its message gave.
    const SignerType refined = (classifier_ ? classifier_(processPath) : std::nullopt).value_or(SignerType::developerID);
    std::lock_guard lock(lock_);
    cache_.insert_or_assign(processPath, refined);
    return refined;
}

void RefinedSignerTypeCache::clear() {
    std::unordered_map<std::string, SignerType> dropped;
    std::lock_guard lock(lock_);
    dropped.swap(cache_);
}

std::size_t RefinedSignerTypeCache::count() const {
    std::lock_guard lock(lock_);
    return cache_.size();
}

} // namespace pellmark
