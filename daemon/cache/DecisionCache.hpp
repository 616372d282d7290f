// The daemon's bounded memory of decisions per (process path, target path),
// least recently used out first, with hit, miss, eviction and invalidation
// counters. Its one use in the daemon is invalidate: a write to a file
// drops what was decided about it.
//
// Two locks, never held together: entriesLock_ guards the entries,
// countersLock_ the counters. Each operation changes the entries, lets go,
// then counts, so a concurrent metrics() may see a change before its count.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/model/CacheProtocol.hpp"
#include "daemon/cache/CacheMetrics.hpp"
#include "foundation/containers/LRUCache.hpp"

namespace pellmark::log {
class Logger;
}

namespace pellmark {

class DecisionCache final : public CacheProtocol {
public:
    // Keeps at least one entry whatever `capacity` says; metrics() reports
    // `capacity` as given.
    explicit DecisionCache(std::int64_t capacity);
    DecisionCache(const DecisionCache&) = delete;
    DecisionCache& operator=(const DecisionCache&) = delete;

    // A lookup makes the entry the most recently used.
    std::optional<Decision> get(const CacheKey& key) override;
    void set(const CacheKey& key, const Decision& decision) override;
    // Counts an invalidation whether or not the key was held.
    void remove(const CacheKey& key) override;
    // Counters untouched.
    void removeAll() override;
    // Whole-text equality with the key's target path: neither "/a/b/c" nor
    // "/a/bc" is dropped for "/a/b". Counts one invalidation per entry
    // dropped.
    void invalidate(const std::string& targetPath) override;

    CacheMetrics metrics() const;
    // Logs one summary line at info level once at least 1,000 lookups have
    // been counted since the last one; true when it did.
    bool logMetricsIfNeeded();

private:
    mutable std::mutex entriesLock_;
    LRUCache<CacheKey, Decision> entries_; // guarded by entriesLock_
    const std::int64_t cacheCapacity_;
    const log::Logger& logger_;
    mutable std::mutex countersLock_;
    // Guarded by countersLock_: the four counters (size and capacity are
    // filled in by metrics()), and hits + misses when the last summary line
    // was logged.
    CacheMetrics counts_;
    std::uint64_t lastLoggedDecisions_ = 0;
};

} // namespace pellmark
