// The bounded cache of identity row ids: a looked-up id counts as used, so
// the ids of programs still running outlive those of programs gone.
#include <gtest/gtest.h>

#include "daemon/database/ProcessIdentityIDCache.hpp"

namespace pellmark {
namespace {

ProcessIdentityKey keyOf(const std::string& path) { return ProcessIdentityKey::make(path, "id", std::nullopt); }

TEST(ProcessIdentityIDCacheTests, KeepsTheRecentlyUsedIdsWithinItsCapacity) {
    ProcessIdentityIDCache cache(2);
    cache.store({{keyOf("/a"), 1}, {keyOf("/b"), 2}});
    EXPECT_EQ(cache.ids({keyOf("/a")}).size(), 1u); // /a is now the most recently used
    cache.store({{keyOf("/c"), 3}});

    const ProcessIdentityIDCache::IDs held = cache.ids({keyOf("/a"), keyOf("/b"), keyOf("/c")});
    EXPECT_EQ(held, (ProcessIdentityIDCache::IDs{{keyOf("/a"), 1}, {keyOf("/c"), 3}}));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.capacity(), 2u);
    EXPECT_EQ(cache.evictionCount(), 1u);
    EXPECT_EQ(ProcessIdentityIDCache().capacity(), ProcessIdentityIDCache::defaultCapacity);
}

} // namespace
} // namespace pellmark
