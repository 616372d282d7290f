// The bounded SignerTypeCaching: at most `capacity` paths, forgetting the
// least recently used first. Callable from any thread; one lock serialises
// the operations and is held only for the map work itself.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include <tsl/ordered_map.h>

#include "xpc/rules/SignerTypeCaching.hpp"

namespace pellmark {

class SignerTypeCache final : public SignerTypeCaching {
public:
    // At least 1; throws std::invalid_argument for 0.
    explicit SignerTypeCache(std::size_t capacity);

    // A hit makes the path the most recently used.
    std::optional<SignerType> get(std::string_view processPath) override;
    // Makes room first, evicting the least recently used entry while the
    // cache is full, even when the path itself is cached: a path evicted that
    // way comes back as the most recently used, any other keeps its place.
    void set(std::string_view processPath, SignerType signerType) override;
    void invalidate(std::string_view processPath) override;
    void invalidateAll() override;

    std::size_t capacity() const { return capacity_; }

private:
    friend class SignerTypeCacheTestAccess;

    const std::size_t capacity_;
    std::mutex mutex_;
    // In recency order: first the least recently used. Guarded by mutex_.
    tsl::ordered_map<std::string, SignerType> cache_;
};

} // namespace pellmark
