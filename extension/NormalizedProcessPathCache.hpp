// The canonical form of the last 64 distinct executable paths, so the path
// of the accessing process is not normalised again on every message. The
// oldest insertion gives way first; a hit does not refresh an entry.
// Normalisation runs outside the lock.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace pellmark {

class NormalizedProcessPathCache {
public:
    static constexpr std::size_t capacity = 64;

    std::string normalizedPath(const std::string& rawPath);

    std::size_t count() const;
    // Whether the raw path has an entry now; for tests of the eviction order.
    bool contains(const std::string& rawPath) const;

private:
    struct CacheState {
        std::unordered_map<std::string, std::string> values;
        // The raw paths in insertion order, as a ring.
        std::array<std::optional<std::string>, capacity> evictionSlots;
        std::size_t nextEvictionIndex = 0;
    };

    mutable std::mutex lock_;
    CacheState state_; // guarded by lock_
};

} // namespace pellmark
