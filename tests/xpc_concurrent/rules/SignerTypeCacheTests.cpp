/*
 * Tests SignerTypeCache, a store of signer types by path with a fixed capacity and a recency
 * order. Its entries are read through a test access class that takes the cache's own mutex. The
 * entry lists come back least recent first, so each expectation checks both content and order. The
 * cases cover eviction, replacement, invalidation, a zero capacity and concurrent callers.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "xpc/rules/SignerTypeCache.hpp"

namespace pellmark {

class SignerTypeCacheTestAccess {
public:
    // Copies cache_ under mutex_, so the snapshot never sees a change that another thread has only
    // half made.
    static std::vector<std::pair<std::string, SignerType>> entries(SignerTypeCache& cache) {
        std::lock_guard lock(cache.mutex_);
        return {cache.cache_.begin(), cache.cache_.end()};
    }
};

} // namespace pellmark

using namespace pellmark;

namespace {

using Entries = std::vector<std::pair<std::string, SignerType>>;

Entries entries(SignerTypeCache& cache) { return SignerTypeCacheTestAccess::entries(cache); }

} // namespace

// get("A") makes A more recent than B, so adding C to the full cache evicts B.
TEST(SignerTypeCacheTests, RecencyAndEvictionWithCapacityTwo) {
    {
        SignerTypeCache cache(2);
        cache.set("A", SignerType::developerID);
        cache.set("B", SignerType::adHoc);
        EXPECT_EQ(cache.get("A"), SignerType::developerID);
        cache.set("C", SignerType::unsigned_);
        EXPECT_EQ(entries(cache), (Entries{{"A", SignerType::developerID}, {"C", SignerType::unsigned_}}));
    }
    {
        // Full: B evicts A to make room, then its type is replaced in place.
        SignerTypeCache cache(2);
        cache.set("A", SignerType::developerID);
        cache.set("B", SignerType::adHoc);
        cache.set("B", SignerType::appleSystem);
        EXPECT_EQ(entries(cache), (Entries{{"B", SignerType::appleSystem}}));
    }
    {
        // Full: A evicts itself and comes back as the most recent.
        SignerTypeCache cache(2);
        cache.set("A", SignerType::developerID);
        cache.set("B", SignerType::adHoc);
        cache.set("A", SignerType::unsigned_);
        EXPECT_EQ(entries(cache), (Entries{{"B", SignerType::adHoc}, {"A", SignerType::unsigned_}}));
    }
}

// A miss and the invalidation of an absent path change nothing, and removing B keeps A before C.
TEST(SignerTypeCacheTests, MissesAndInvalidationLeaveTheOrderAlone) {
    SignerTypeCache cache(3);
    cache.set("A", SignerType::developerID);
    cache.set("B", SignerType::adHoc);
    cache.set("C", SignerType::appStore);
    EXPECT_EQ(cache.get("D"), std::nullopt);
    cache.invalidate("D");
    cache.invalidate("B");
    EXPECT_EQ(entries(cache), (Entries{{"A", SignerType::developerID}, {"C", SignerType::appStore}}));

    cache.invalidateAll();
    EXPECT_TRUE(entries(cache).empty());
    // Four paths go into a capacity of three, so P, the oldest, is evicted.
    for (const char* path : {"P", "Q", "R", "S"}) cache.set(path, SignerType::unsigned_);
    EXPECT_EQ(entries(cache).size(), 3u);
    EXPECT_EQ(cache.get("P"), std::nullopt);
}

TEST(SignerTypeCacheTests, NeedsRoomForOnePath) { EXPECT_THROW(SignerTypeCache(0), std::invalid_argument); }

// Four threads over 13 paths with room for 8 force constant eviction, so get may miss. A hit must
// hold the only type ever written.
TEST(SignerTypeCacheTests, ConcurrentCallersNeverExceedTheCapacity) {
    SignerTypeCache cache(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::string path = "/bin/p" + std::to_string((i * 7 + t) % 13);
                cache.set(path, SignerType::developerID);
                if (const auto type = cache.get(path)) {
                    EXPECT_EQ(*type, SignerType::developerID);
                }
                if (i % 100 == 0) cache.invalidate(path);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(entries(cache).size(), 8u);
}
