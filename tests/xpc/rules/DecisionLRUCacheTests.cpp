/*
 * Tests a bounded decision cache with least-recently-used eviction, where both lookup and store
 * count as use. Storing an existing key replaces its value, and the counters and hit rate outlive
 * removeAll. Every key field, including which identity slot holds a text, keeps entries apart.
 * Entries are tagged with a generation, and a lookup under another generation drops them. A
 * capacity of zero is refused.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "xpc/rules/DecisionLRUCache.hpp"

using namespace pellmark;

namespace {

// Two values that differ only in their decision, so a replaced value is visible on lookup.
const DecisionLRUCache::CachedDecision allowed{Decision::allow(), DecisionSource::categoryDefault(), true};
const DecisionLRUCache::CachedDecision denied{Decision::deny(), DecisionSource::categoryDefault(), true};

// Keys differ only by the number in the file path; process, operation and the remaining fields are
// fixed.
DecisionCacheKey cacheKey(int number) {
    return DecisionCacheKey{"/usr/bin/tool", "/data/file-" + std::to_string(number), FileOperation::read,
                            std::nullopt, false, {}};
}

} // namespace

TEST(DecisionLRUCacheTests, EvictsTheLeastRecentlyUsedWhenFull) {
    constexpr int capacity = 10000;
    DecisionLRUCache cache(capacity);
    // Filling exactly to capacity evicts nothing.
    for (int i = 0; i < capacity; ++i) cache.store(cacheKey(i).view(), allowed, 1);
    EXPECT_EQ(cache.count(), static_cast<std::size_t>(capacity));

    // One store past capacity evicts exactly one entry: key 0, the oldest, while key 1 stays.
    cache.store(cacheKey(capacity).view(), allowed, 1);
    EXPECT_EQ(cache.metrics().evictions, 1u);
    EXPECT_FALSE(cache.lookup(cacheKey(0).view(), 1));
    EXPECT_TRUE(cache.lookup(cacheKey(1).view(), 1));
    EXPECT_EQ(cache.count(), static_cast<std::size_t>(capacity));
}

TEST(DecisionLRUCacheTests, ALookupOrAStoreSavesAnEntryFromEviction) {
    DecisionLRUCache cache(3);
    for (int i = 0; i < 3; ++i) cache.store(cacheKey(i).view(), allowed, 1);
    // The lookup makes 0 the most recent (order 1, 2, 0), so storing 3 evicts 1.
    ASSERT_TRUE(cache.lookup(cacheKey(0).view(), 1));
    cache.store(cacheKey(3).view(), allowed, 1);
    EXPECT_TRUE(cache.lookup(cacheKey(0).view(), 1));
    EXPECT_FALSE(cache.lookup(cacheKey(1).view(), 1));

    // Storing again counts as use too.
    cache.store(cacheKey(2).view(), denied, 1);
    // Storing 2 again left the order 3, 0, 2, so storing 4 evicts 3, the oldest.
    cache.store(cacheKey(4).view(), allowed, 1);
    EXPECT_TRUE(cache.lookup(cacheKey(2).view(), 1));
    EXPECT_FALSE(cache.lookup(cacheKey(3).view(), 1));
}

TEST(DecisionLRUCacheTests, StoringAnExistingKeyReplacesItsValueOnly) {
    DecisionLRUCache cache(2);
    cache.store(cacheKey(0).view(), allowed, 1);
    cache.store(cacheKey(1).view(), allowed, 1);
    cache.store(cacheKey(0).view(), denied, 1);
    const DecisionCacheMetrics metrics = cache.metrics();
    // Replacing key 0 is neither a lookup nor an eviction, so only the two stored entries appear
    // in the metrics.
    EXPECT_EQ(metrics, (DecisionCacheMetrics{0, 0, 0, 2, 2}));
    EXPECT_EQ(cache.lookup(cacheKey(0).view(), 1), denied);
}

TEST(DecisionLRUCacheTests, CountersAndHitRateSurviveEmptying) {
    DecisionLRUCache cache(4);
    EXPECT_EQ(cache.metrics().hitRate(), 0.0);
    cache.store(cacheKey(0).view(), allowed, 1);
    EXPECT_TRUE(cache.lookup(cacheKey(0).view(), 1));
    EXPECT_FALSE(cache.lookup(cacheKey(1).view(), 1));
    // One hit and one miss give 0.5. With no lookups at all the rate is 0.0.
    EXPECT_EQ(cache.metrics().hitRate(), 0.5);

    cache.removeAll();
    // removeAll drops the entries but keeps the hit and miss counts.
    EXPECT_EQ(cache.metrics(), (DecisionCacheMetrics{1, 1, 0, 0, 4}));
    EXPECT_FALSE(cache.lookup(cacheKey(0).view(), 1));
    EXPECT_EQ(cache.metrics().misses, 2u);
}

TEST(DecisionLRUCacheTests, KeysDifferingInAnyPartAreSeparateEntries) {
    const DecisionCacheKey base = cacheKey(0);
    DecisionCacheKey withSigner = base;
    withSigner.signerType = SignerType::developerID;
    DecisionCacheKey identityKeyed = base;
    identityKeyed.identityKeyed = true;
    DecisionCacheKey withTeam = identityKeyed;
    withTeam.identity[3] = "TEAM1";
    DecisionCacheKey withOtherTeam = identityKeyed;
    withOtherTeam.identity[3] = "TEAM2";
    // The same characters as a signing identifier instead of a team.
    DecisionCacheKey withSigningId = identityKeyed;
    // Puts the same text in another identity slot, so the slot, not only the text, must be part of
    // the key.
    withSigningId.identity[2] = "TEAM1";
    DecisionCacheKey forWrites = base;
    forWrites.operation = FileOperation::write;

    const DecisionCacheKey keys[] = {base, withSigner, identityKeyed, withTeam, withOtherTeam, withSigningId, forWrites};
    DecisionLRUCache cache(16);
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        // Alternating shouldCacheKernelDecision lets each lookup below show it got its own entry
        // rather than a neighbour's.
        cache.store(keys[i].view(), {Decision::allow(), DecisionSource::categoryDefault(), i % 2 == 0}, 1);
    }
    EXPECT_EQ(cache.count(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(cache.lookup(keys[i].view(), 1)->shouldCacheKernelDecision, i % 2 == 0) << i;
    }
}

TEST(DecisionLRUCacheTests, AnEntryOfAnotherGenerationIsAMissAndIsDropped) {
    DecisionLRUCache cache(4);
    cache.store(cacheKey(0).view(), allowed, 7);
    // A lookup under another generation is a miss and removes the stale entry, so the count falls
    // to zero.
    EXPECT_FALSE(cache.lookup(cacheKey(0).view(), 8));
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.metrics().misses, 1u);

    cache.store(cacheKey(0).view(), allowed, 7);
    // Storing the same key under a newer generation replaces the old entry.
    cache.store(cacheKey(0).view(), denied, 8);
    EXPECT_EQ(cache.lookup(cacheKey(0).view(), 8), denied);
}

TEST(DecisionLRUCacheTests, NeedsRoomForOneEntry) {
    // Zero capacity throws. With capacity one, each new key evicts the last, so only the latest
    // entry remains.
    EXPECT_THROW(DecisionLRUCache(0), std::invalid_argument);
    DecisionLRUCache cache(1);
    cache.store(cacheKey(0).view(), allowed, 1);
    cache.store(cacheKey(1).view(), denied, 1);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.lookup(cacheKey(1).view(), 1), denied);
}
