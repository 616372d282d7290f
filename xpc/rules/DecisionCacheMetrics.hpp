// Counters of the rule engine's decision cache, for diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellmark {

struct DecisionCacheMetrics {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t evictions = 0;
    std::size_t currentSize = 0;
    std::size_t capacity = 0;

    // 0 before the first lookup.
    double hitRate() const {
        const std::uint64_t lookups = hits + misses;
        return lookups == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(lookups);
    }

    bool operator==(const DecisionCacheMetrics&) const = default;
};

} // namespace pellmark
