/*
 * Refines developerID signer classes per executable path through an LRU cache: a lookup under the
 * lock, the classifier call outside it, then a store under it again. Every other class passes
 * through without touching the cache.
 */
#include "extension/RefinedSignerTypeCache.hpp"

namespace pellmark {

SignerType RefinedSignerTypeCache::refineSignerType(SignerType coarse, const std::string& processPath) {
    if (coarse != SignerType::developerID) return coarse;
    {
        std::lock_guard lock(lock_);
        if (const SignerType* hit = cache_.find(processPath)) return *hit;
    }
    // A program that cannot be checked keeps the class its message gave.
    const SignerType refined = (classifier_ ? classifier_(processPath) : std::nullopt).value_or(SignerType::developerID);
    std::lock_guard lock(lock_);
    // Two threads missing the same path both classify; insertOrAssign keeps the later result.
    cache_.insertOrAssign(processPath, refined);
    return refined;
}

void RefinedSignerTypeCache::clear() {
    std::lock_guard lock(lock_);
    cache_.clear();
}

std::size_t RefinedSignerTypeCache::count() const {
    std::lock_guard lock(lock_);
    return cache_.size();
}

std::uint64_t RefinedSignerTypeCache::evictionCount() const {
    std::lock_guard lock(lock_);
    return cache_.evictions();
}

} // namespace pellmark
