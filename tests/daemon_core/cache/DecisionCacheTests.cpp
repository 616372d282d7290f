// The decision cache: which entries a full cache keeps, what each operation
// counts, and when and how it logs its summary line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/cache/DecisionCache.hpp"
#include "platform/log/LogCapture.hpp"

namespace pellmark::decision_cache_tests {
namespace {

// Keys differ only by target unless a test names another process.
CacheKey keyFor(const std::string& targetPath, const std::string& processPath = "/usr/bin/ssh") {
    return CacheKey{.processPath = processPath, .targetPath = targetPath};
}

CacheKey numberedKey(int n) { return keyFor("/home/alice/file" + std::to_string(n)); }

// `hits` lookups that find an entry and `misses` that do not.
void lookUp(DecisionCache& cache, int hits, int misses) {
    // Storing /present first makes the hits find it. In a one-entry cache this store pushes out
    // the entry already held, which counts as an eviction.
    cache.set(keyFor("/present"), Decision::deny());
    for (int i = 0; i < hits; ++i) cache.get(keyFor("/present"));
    for (int i = 0; i < misses; ++i) cache.get(keyFor("/absent"));
}

// Capacities 0 and -5 both hold one entry. Storing key 2 evicts key 1, so the gets give one miss
// and one hit, with one eviction. The metrics still report the capacity passed in.
TEST(DecisionCacheTests, ACapacityBelowOneKeepsOneEntryAndIsReportedAsGiven) {
    for (const std::int64_t capacity : {0, -5}) {
        SCOPED_TRACE(capacity);
        DecisionCache cache(capacity);
        cache.set(numberedKey(1), Decision::allow());
        cache.set(numberedKey(2), Decision::deny());
        EXPECT_EQ(cache.get(numberedKey(1)), std::nullopt);
        EXPECT_EQ(cache.get(numberedKey(2)), Decision::deny());
        EXPECT_EQ(cache.metrics(), (CacheMetrics{.hits = 1, .misses = 1, .evictions = 1, .currentSize = 1,
                                                 .capacity = capacity}));
    }
}

// 10001 stores into room for 10000 evict exactly one entry, key 0, the first one stored.
TEST(DecisionCacheTests, AFullCacheEvictsItsOldestEntryFirst) {
    DecisionCache cache(10000);
    for (int n = 0; n <= 10000; ++n) cache.set(numberedKey(n), Decision::allow());
    const CacheMetrics afterFilling = cache.metrics();
    EXPECT_EQ(afterFilling.evictions, 1u);
    EXPECT_EQ(afterFilling.currentSize, 10000);
    EXPECT_EQ(cache.get(numberedKey(0)), std::nullopt);
    EXPECT_EQ(cache.get(numberedKey(1)), Decision::allow());
    EXPECT_EQ(cache.get(numberedKey(10000)), Decision::allow());
}

// A capacity-3 cache is filled with 1, 2 and 3, then given 4. A lookup or a second store of key 1
// makes it recently used, so the eviction falls on 2 instead.
TEST(DecisionCacheTests, UsingAnEntryOfAFullCacheDecidesWhichOneGoes) {
    const struct {
        const char* name;
        bool lookUpOldestFirst;
        bool storeOldestAgain;
        std::vector<int> kept;
    } cases[] = {
        {"untouched: the oldest goes", false, false, {2, 3, 4}},
        {"a lookup saves the oldest; the second-oldest goes", true, false, {1, 3, 4}},
        {"storing it again saves it too", false, true, {1, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecisionCache cache(3);
        for (int n = 1; n <= 3; ++n) cache.set(numberedKey(n), Decision::allow());
        if (c.lookUpOldestFirst) cache.get(numberedKey(1));
        if (c.storeOldestAgain) cache.set(numberedKey(1), Decision::allow());
        cache.set(numberedKey(4), Decision::allow());
        std::vector<int> kept;
        for (int n = 1; n <= 4; ++n) {
            if (cache.get(numberedKey(n))) kept.push_back(n);
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(cache.metrics().evictions, 1u);
    }
}

// Overwriting key 1 in a full cache evicts nothing and counts nothing. The metrics stay zero apart
// from size and capacity, and they are read before the gets that follow.
TEST(DecisionCacheTests, StoringAPresentKeyInAFullCacheReplacesItsValueOnly) {
    DecisionCache cache(2);
    cache.set(numberedKey(1), Decision::allow());
    cache.set(numberedKey(2), Decision::allow());
    cache.set(numberedKey(1), Decision::deferred(ImmediateAction::deny));
    EXPECT_EQ(cache.metrics(), (CacheMetrics{.currentSize = 2, .capacity = 2}));
    EXPECT_EQ(cache.get(numberedKey(1)), Decision::deferred(ImmediateAction::deny));
    EXPECT_EQ(cache.get(numberedKey(2)), Decision::allow());
}

// remove counts one invalidation per call, even when the key is absent, as key 2 shows.
TEST(DecisionCacheTests, RemovingCountsAnInvalidationWhetherOrNotTheKeyWasHeld) {
    DecisionCache cache(4);
    cache.set(numberedKey(1), Decision::deny());
    cache.remove(numberedKey(2));
    EXPECT_EQ(cache.metrics(), (CacheMetrics{.invalidations = 1, .currentSize = 1, .capacity = 4}));
    cache.remove(numberedKey(1));
    EXPECT_EQ(cache.metrics(), (CacheMetrics{.invalidations = 2, .currentSize = 0, .capacity = 4}));
}

TEST(DecisionCacheTests, InvalidatingATargetDropsExactlyThatPathForEveryProcess) {
    DecisionCache cache(10);
    const std::vector<CacheKey> dropped{keyFor("/a/b", "/usr/bin/ssh"), keyFor("/a/b", "/usr/bin/scp")};
    const std::vector<CacheKey> kept{keyFor("/a/b/c"), keyFor("/a/bc"), keyFor("/a"), keyFor("/x", "/a/b")};
    for (const auto& key : dropped) cache.set(key, Decision::deny());
    for (const auto& key : kept) cache.set(key, Decision::allow());

    // invalidate drops every entry whose target equals the path, under any process. It keeps
    // longer paths, prefixes, look-alikes and an entry whose process path equals it. It counts one
    // invalidation per dropped entry, so a path with no entries adds none.
    cache.invalidate("/a/b");
    EXPECT_EQ(cache.metrics(), (CacheMetrics{.invalidations = 2, .currentSize = 4, .capacity = 10}));
    cache.invalidate("/nothing/here");
    EXPECT_EQ(cache.metrics(), (CacheMetrics{.invalidations = 2, .currentSize = 4, .capacity = 10}));
    for (const auto& key : dropped) EXPECT_EQ(cache.get(key), std::nullopt) << key.processPath;
    for (const auto& key : kept) EXPECT_EQ(cache.get(key), Decision::allow()) << key.targetPath;
}

TEST(DecisionCacheTests, RemovingEverythingLeavesTheCountersAsTheyWere) {
    DecisionCache cache(1);
    cache.set(numberedKey(1), Decision::allow());
    cache.set(numberedKey(2), Decision::allow());
    cache.get(numberedKey(2));
    cache.get(numberedKey(1));
    cache.remove(numberedKey(3));
    const CacheMetrics before = cache.metrics();
    // The counters before the clear trace as follows: storing 2 evicts 1, getting 2 hits, getting
    // 1 misses, and removing 3 counts an invalidation. removeAll empties the cache but leaves all
    // four counters.
    cache.removeAll();
    CacheMetrics expected = before;
    expected.currentSize = 0;
    EXPECT_EQ(cache.metrics(), expected);
    EXPECT_EQ(expected, (CacheMetrics{.hits = 1, .misses = 1, .evictions = 1, .invalidations = 1, .capacity = 1}));
}

// With no lookups the rate is 1.0. Otherwise it is hits divided by hits plus misses, e.g. 3 / (3 +
// 1) = 0.75.
TEST(DecisionCacheTests, HitRate) {
    const struct {
        std::uint64_t hits, misses;
        double rate;
    } cases[] = {{0, 0, 1.0}, {3, 1, 0.75}, {0, 4, 0.0}, {5, 0, 1.0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ((CacheMetrics{.hits = c.hits, .misses = c.misses}.hitRate()), c.rate)
            << c.hits << " hits, " << c.misses << " misses";
    }
}

// The check fires when total lookups reach a new multiple of 1000: 999 is short, 1000 logs, asking
// again at 1000 does not, 1999 is short, and 2000 logs. Each line shows running totals and a
// one-decimal percentage, e.g. 1 / 1000 = 0.1%.
TEST(DecisionCacheTests, TheSummaryLineIsLoggedOncePerThousandLookups) {
    log::LogCapture capture;
    DecisionCache cache(8);
    EXPECT_FALSE(cache.logMetricsIfNeeded()); // no lookups yet
    lookUp(cache, 0, 999);
    EXPECT_FALSE(cache.logMetricsIfNeeded());
    lookUp(cache, 1, 0);
    EXPECT_TRUE(cache.logMetricsIfNeeded());
    EXPECT_FALSE(cache.logMetricsIfNeeded());
    lookUp(cache, 999, 0);
    EXPECT_FALSE(cache.logMetricsIfNeeded());
    lookUp(cache, 0, 1);
    EXPECT_TRUE(cache.logMetricsIfNeeded());
    EXPECT_EQ(capture.messages("cache"),
              (std::vector<std::string>{
                  "Cache: 1 hits, 999 misses, 0.1% hit rate, 0 evictions, 0 invalidations",
                  "Cache: 1000 hits, 1000 misses, 50.0% hit rate, 0 evictions, 0 invalidations",
              }));
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.level, log::LogLevel::info);
}

// Traced counts: storing 2 evicts 1, and three removes of absent keys give 3 invalidations.
// lookUp's store of /present then evicts 2. Its 750 hits and 250 misses make the 1000 lookups that
// trigger the line, at 75.0%.
TEST(DecisionCacheTests, TheSummaryLineNamesEveryCounterInItsPlace) {
    log::LogCapture capture;
    DecisionCache cache(1);
    cache.set(numberedKey(1), Decision::allow());
    cache.set(numberedKey(2), Decision::allow()); // evicts 1
    cache.remove(numberedKey(9));
    cache.remove(numberedKey(8));
    cache.remove(numberedKey(7));
    lookUp(cache, 750, 250); // evicts 2
    ASSERT_TRUE(cache.logMetricsIfNeeded());
    EXPECT_EQ(capture.messages("cache"),
              std::vector<std::string>{"Cache: 750 hits, 250 misses, 75.0% hit rate, 2 evictions, 3 invalidations"});
}

} // namespace
} // namespace pellmark::decision_cache_tests
