// The cache of normalised executable paths: the canonical form of each raw
// path, at most 64 entries, the oldest insertion giving way first whatever
// was looked up since.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "extension/NormalizedProcessPathCache.hpp"

namespace pellmark {
namespace {

std::string rawPath(int n) { return "/opt//app" + std::to_string(n) + "/./bin/tool"; }
std::string canonicalPath(int n) { return "/opt/app" + std::to_string(n) + "/bin/tool"; }

TEST(NormalizedProcessPathCacheTest, ReturnsTheCanonicalFormOnMissAndHitAlike) {
    const struct {
        const char* raw;
        const char* normalized;
    } cases[] = {
        {"/usr//bin/./cat", "/usr/bin/cat"},
        {"/usr/lib/../bin/cat/", "/usr/bin/cat"},
        {"/usr/bin/cat", "/usr/bin/cat"},
    };
    NormalizedProcessPathCache cache;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(cache.normalizedPath(c.raw), c.normalized);
        EXPECT_EQ(cache.normalizedPath(c.raw), c.normalized);
        EXPECT_TRUE(cache.contains(c.raw));
    }
    // Keyed by the raw text: three spellings, three entries.
    EXPECT_EQ(cache.count(), 3u);
}

TEST(NormalizedProcessPathCacheTest, EvictsInInsertionOrderOnceSixtyFourAreHeld) {
    NormalizedProcessPathCache cache;
    ASSERT_EQ(NormalizedProcessPathCache::capacity, 64u);
    for (int n = 1; n <= 64; ++n) cache.normalizedPath(rawPath(n));
    EXPECT_EQ(cache.count(), 64u);
    // A hit does not refresh the first entry.
    EXPECT_EQ(cache.normalizedPath(rawPath(1)), canonicalPath(1));

    EXPECT_EQ(cache.normalizedPath(rawPath(65)), canonicalPath(65));
    EXPECT_FALSE(cache.contains(rawPath(1)));
    EXPECT_TRUE(cache.contains(rawPath(2)));

    cache.normalizedPath(rawPath(66));
    EXPECT_FALSE(cache.contains(rawPath(2)));
    EXPECT_TRUE(cache.contains(rawPath(3)));
    EXPECT_EQ(cache.count(), 64u);

    // The evicted first path comes back as the newest entry and pushes out
    // the next oldest, the third.
    EXPECT_EQ(cache.normalizedPath(rawPath(1)), canonicalPath(1));
    EXPECT_TRUE(cache.contains(rawPath(1)));
    EXPECT_FALSE(cache.contains(rawPath(3)));
    for (int n = 4; n <= 66; ++n) EXPECT_TRUE(cache.contains(rawPath(n))) << n;
    EXPECT_EQ(cache.count(), 64u);
}

TEST(NormalizedProcessPathCacheTest, ThreadsSharingTheCacheAgreeAndItStaysBounded) {
    NormalizedProcessPathCache cache;
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (int n = 0; n < 100; ++n) {
                    if (cache.normalizedPath(rawPath(n)) != canonicalPath(n)) ++wrong[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_EQ(cache.count(), 64u);
}

} // namespace
} // namespace pellmark
