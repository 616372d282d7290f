// The bounded least-recently-used map the identifier caches share.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/containers/LRUCache.hpp"

namespace pellmark {
namespace {

// The candidates the cache holds, in the candidates' order.
std::vector<std::string> heldKeys(const LRUCache<std::string, int>& cache, const std::vector<std::string>& candidates) {
    // The order follows the candidates, not recency; contains runs only after all steps, so it
    // cannot change a case's outcome.
    std::vector<std::string> held;
    for (const auto& key : candidates) {
        if (cache.contains(key)) held.push_back(key);
    }
    return held;
}

// Trace of "a found entry survives": with capacity 3, +a +b +c gives oldest-first a,b,c; ?a makes
// it b,c,a; +d then drops b, leaving a,c,d.
TEST(LRUCacheTests, AFullCacheDropsTheLeastRecentlyUsedEntry) {
    const std::vector<std::string> all{"a", "b", "c", "d", "e"};
    const struct {
        const char* name;
        std::vector<std::string> steps; // "+k" stores k, "?k" finds k, "~k" peeks at k
        std::vector<std::string> held;
        std::uint64_t evictions;
    } cases[] = {
        {"within capacity", {"+a", "+b", "+c"}, {"a", "b", "c"}, 0},
        {"oldest goes first", {"+a", "+b", "+c", "+d"}, {"b", "c", "d"}, 1},
        {"a found entry survives", {"+a", "+b", "+c", "?a", "+d"}, {"a", "c", "d"}, 1},
        {"a stored-again entry survives", {"+a", "+b", "+c", "+a", "+d"}, {"a", "c", "d"}, 1},
        {"peeking does not use", {"+a", "+b", "+c", "~a", "+d"}, {"b", "c", "d"}, 1},
        {"finding a missing key changes nothing", {"+a", "+b", "+c", "?e", "+d"}, {"b", "c", "d"}, 1},
        {"every new key past capacity evicts", {"+a", "+b", "+c", "+d", "+e"}, {"c", "d", "e"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses capacity 3; in the last case +d drops a and +e drops b, hence two
        // evictions.
        LRUCache<std::string, int> cache(3);
        // Each store gets a distinct value, though only the keys are checked here.
        int next = 0;
        for (const auto& step : c.steps) {
            // The key is everything after the one-character operation.
            const std::string key = step.substr(1);
            if (step[0] == '+') cache.insertOrAssign(key, ++next);
            // The result is discarded; only the effect on recency is under test.
            if (step[0] == '?') cache.find(key);
            if (step[0] == '~') cache.peek(key);
        }
        EXPECT_EQ(heldKeys(cache, all), c.held);
        EXPECT_EQ(cache.size(), c.held.size());
        // Evictions count only entries dropped to make room.
        EXPECT_EQ(cache.evictions(), c.evictions);
    }
}

// insertOrAssign replaces an existing value, while insertIfAbsent returns false and keeps it; two
// keys fit capacity 2 with no eviction.
TEST(LRUCacheTests, ValuesAreReplacedOrKeptAsAsked) {
    LRUCache<std::string, int> cache(2);
    cache.insertOrAssign("a", 1);
    cache.insertOrAssign("a", 2);
    ASSERT_TRUE(cache.peek("a"));
    EXPECT_EQ(*cache.peek("a"), 2);
    EXPECT_FALSE(cache.insertIfAbsent("a", 3));
    EXPECT_EQ(*cache.find("a"), 2);
    EXPECT_TRUE(cache.insertIfAbsent("b", 4));
    EXPECT_EQ(cache.size(), 2u);
    // A missing key gives a null pointer, not an exception.
    EXPECT_EQ(cache.find("c"), nullptr);
    EXPECT_EQ(cache.evictions(), 0u);
}

// Erasing a frees room, so c fits without an eviction; d then finds the cache full and drops b,
// the least recently used.
TEST(LRUCacheTests, EraseAndClearFreeRoomWithoutCountingEvictions) {
    LRUCache<std::string, int> cache(2);
    cache.insertOrAssign("a", 1);
    cache.insertOrAssign("b", 2);
    EXPECT_TRUE(cache.erase("a"));
    // Erasing an absent key returns false.
    EXPECT_FALSE(cache.erase("a"));
    cache.insertOrAssign("c", 3);
    EXPECT_EQ(cache.evictions(), 0u);
    EXPECT_TRUE(cache.contains("b"));
    cache.insertOrAssign("d", 4);
    EXPECT_EQ(cache.evictions(), 1u);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    // clear empties the cache but keeps the eviction count, and the cache stays usable.
    EXPECT_EQ(cache.evictions(), 1u);
    cache.insertOrAssign("e", 5);
    EXPECT_EQ(*cache.find("e"), 5);
}

// insertOrAssign returns true only when storing dropped another entry.
TEST(LRUCacheTests, StoringSaysWhetherAnEntryWasDropped) {
    LRUCache<std::string, int> cache(2);
    EXPECT_FALSE(cache.insertOrAssign("a", 1));
    EXPECT_FALSE(cache.insertOrAssign("b", 2));
    EXPECT_FALSE(cache.insertOrAssign("a", 3)); // replacing never drops
    EXPECT_TRUE(cache.insertOrAssign("c", 4));  // "b" was least recently used
    EXPECT_EQ(heldKeys(cache, {"a", "b", "c"}), (std::vector<std::string>{"a", "c"}));
}

// After x1 and x2 go, a and b remain with a still oldest; c and d fill capacity 4, so e drops a.
TEST(LRUCacheTests, EraseIfDropsTheMatchingKeysAndKeepsTheOrderOfTheRest) {
    LRUCache<std::string, int> cache(4);
    for (const char* key : {"x1", "a", "x2", "b"}) cache.insertOrAssign(key, 0);
    EXPECT_EQ(cache.eraseIf([](const std::string& key) { return key.starts_with("x"); }), 2u);
    // A predicate that matches nothing removes nothing and returns 0.
    EXPECT_EQ(cache.eraseIf([](const std::string& key) { return key == "none"; }), 0u);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.evictions(), 0u);
    // "a" is still the least recently used of what is left.
    cache.insertOrAssign("c", 0);
    cache.insertOrAssign("d", 0);
    EXPECT_TRUE(cache.insertOrAssign("e", 0));
    EXPECT_EQ(heldKeys(cache, {"a", "b", "c", "d", "e"}), (std::vector<std::string>{"b", "c", "d", "e"}));
}

TEST(LRUCacheTests, ZeroCapacityIsRefused) {
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // argument.
    EXPECT_THROW((LRUCache<std::string, int>(0)), std::invalid_argument);
}

} // namespace
} // namespace pellmark
