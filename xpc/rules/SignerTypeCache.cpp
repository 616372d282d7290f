/*
 * Keeps a bounded path-to-signer-type map whose insertion order serves as recency order: get moves
 * a hit to the back and set evicts from the front while full. Each operation holds mutex_ for its
 * whole body.
 */
#include "xpc/rules/SignerTypeCache.hpp"

#include <stdexcept>

namespace pellmark {

SignerTypeCache::SignerTypeCache(std::size_t capacity) : capacity_(capacity) {
    // With 0, the size check in set could never fall below capacity.
    if (capacity == 0) throw std::invalid_argument("a signer type cache needs room for at least one path");
}

std::optional<SignerType> SignerTypeCache::get(std::string_view processPath) {
    std::lock_guard lock(mutex_);
    const auto found = cache_.find(std::string(processPath));
    if (found == cache_.end()) return std::nullopt;
    // Copied before the erase, which invalidates found.
    const SignerType signerType = found->second;
    // Erasing keeps the order of the others; the entry goes back at the end.
    cache_.erase(found);
    cache_.emplace(std::string(processPath), signerType);
    return signerType;
}

void SignerTypeCache::set(std::string_view processPath, SignerType signerType) {
    std::lock_guard lock(mutex_);
    while (cache_.size() >= capacity_) cache_.erase(cache_.begin());
    std::string key(processPath);
    if (auto found = cache_.find(key); found != cache_.end()) {
        // tsl's iterator exposes the value only through value() for writing.
        found.value() = signerType;
    } else {
        cache_.emplace(std::move(key), signerType);
    }
}

void SignerTypeCache::invalidate(std::string_view processPath) {
    std::lock_guard lock(mutex_);
    // Erasing an uncached path does nothing.
    cache_.erase(std::string(processPath));
}

void SignerTypeCache::invalidateAll() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

} // namespace pellmark
