/*
 * Wraps an LRUCache of decisions behind one mutex and tallies lookups, evictions and invalidations
 * behind another. metrics() combines the counters with the live entry count and the capacity given
 * at construction. logMetricsIfNeeded() emits a summary from a copy of the counters, at most once
 * per 1,000 lookups.
 */
#include "daemon/cache/DecisionCache.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/log/Logger.hpp"

namespace pellmark {

namespace {

// Lookups between two summary lines, so formatting stays off the common path.
constexpr std::uint64_t lookupsPerSummary = 1000;

} // namespace

// A capacity of 0 or less builds an LRUCache of size 1; with -5 one entry is kept, but
// metrics().capacity stays -5.
DecisionCache::DecisionCache(std::int64_t capacity)
    : entries_(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 1))), cacheCapacity_(capacity),
      logger_(log::logger("cache")) {}

std::optional<Decision> DecisionCache::get(const CacheKey& key) {
    std::optional<Decision> found;
    {
        std::lock_guard lock(entriesLock_);
        if (const Decision* decision = entries_.find(key)) found = *decision;
    }
    std::lock_guard lock(countersLock_);
    // Whether a decision was found picks the counter: a hit when present, a miss when not.
    ++(found ? counts_.hits : counts_.misses);
    return found;
}

void DecisionCache::set(const CacheKey& key, const Decision& decision) {
    bool evicted = false;
    {
        std::lock_guard lock(entriesLock_);
        // insertOrAssign reports whether it pushed out an older entry; countersLock_ is taken only
        // in that case.
        evicted = entries_.insertOrAssign(key, decision);
    }
    if (!evicted) return;
    std::lock_guard lock(countersLock_);
    ++counts_.evictions;
}

void DecisionCache::remove(const CacheKey& key) {
    {
        std::lock_guard lock(entriesLock_);
        entries_.erase(key);
    }
    std::lock_guard lock(countersLock_);
    ++counts_.invalidations;
}

void DecisionCache::removeAll() {
    std::lock_guard lock(entriesLock_);
    entries_.clear();
}

void DecisionCache::invalidate(const std::string& targetPath) {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(entriesLock_);
        dropped = entries_.eraseIf([&](const CacheKey& key) { return key.targetPath == targetPath; });
    }
    // An invalidate that drops nothing never takes the counters lock.
    if (dropped == 0) return;
    std::lock_guard lock(countersLock_);
    counts_.invalidations += dropped;
}

CacheMetrics DecisionCache::metrics() const {
    std::int64_t size = 0;
    {
        std::lock_guard lock(entriesLock_);
        size = static_cast<std::int64_t>(entries_.size());
    }
    CacheMetrics metrics;
    {
        std::lock_guard lock(countersLock_);
        // The copy brings counts_'s own size and capacity fields, which nothing here sets; both
        // are overwritten below.
        metrics = counts_;
    }
    metrics.currentSize = size;
    metrics.capacity = cacheCapacity_;
    return metrics;
}

bool DecisionCache::logMetricsIfNeeded() {
    CacheMetrics counted;
    {
        std::lock_guard lock(countersLock_);
        const std::uint64_t total = counts_.hits + counts_.misses;
        // With 2,500 lookups and the last summary at 1,000, 1,500 have passed, so a line is logged
        // and the mark moves to 2,500; at 3,400 only 900 have passed and nothing is logged.
        if (total == 0 || total - lastLoggedDecisions_ < lookupsPerSummary) return false;
        lastLoggedDecisions_ = total;
        counted = counts_;
    }
    // Formatting runs after countersLock_ is released, from the copy; 750 hits of 1,000 lookups
    // prints "75.0".
    const std::string rate = fmt::format("{:.1f}", counted.hitRate() * 100.0);
    logger_.info("Cache: {} hits, {} misses, {}% hit rate, {} evictions, {} invalidations", counted.hits,
                 counted.misses, rate, counted.evictions, counted.invalidations);
    return true;
}

} // namespace pellmark
