// What the decision cache has counted since it was built, with its size
// now.
#pragma once

#include <cstdint>

namespace pellmark {

struct CacheMetrics {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t evictions = 0;
    std::uint64_t invalidations = 0;
    std::int64_t currentSize = 0;
    // As the cache was built with, even when that was below 1.
    std::int64_t capacity = 0;

    // Hits over lookups; 1 before the first lookup, when nothing has missed.
    double hitRate() const {
        const std::uint64_t lookups = hits + misses;
        return lookups == 0 ? 1.0 : static_cast<double>(hits) / static_cast<double>(lookups);
    }

    bool operator==(const CacheMetrics&) const = default;
};

} // namespace pellmark
