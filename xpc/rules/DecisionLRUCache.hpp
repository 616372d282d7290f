// The bounded memory of full evaluations: key to answer, dropping the least
// recently used entry when full. Every entry carries the generation of the
// policy it was computed under, and a lookup under another generation is a
// miss, so an answer computed just before a new rule set, new default
// handlings or a pause change can never be served after it.
//
// No lock of its own: the rule cache touches it only under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>

#include "core/model/Decision.hpp"
#include "core/model/DecisionSource.hpp"
#include "xpc/rules/DecisionCacheKey.hpp"
#include "xpc/rules/DecisionCacheMetrics.hpp"

namespace pellmark {

class DecisionLRUCache {
public:
    using CacheKey = DecisionCacheKey;

    struct CachedDecision {
        Decision decision;
        DecisionSource source;
        bool shouldCacheKernelDecision;

        bool operator==(const CachedDecision&) const = default;
    };

    // At least 1; throws std::invalid_argument for 0.
    explicit DecisionLRUCache(std::size_t capacity);
    DecisionLRUCache(const DecisionLRUCache&) = delete;
    DecisionLRUCache& operator=(const DecisionLRUCache&) = delete;

    // A hit makes the entry the most recently used. An entry of another
    // generation is dropped and counts as a miss.
    std::optional<CachedDecision> lookup(const DecisionCacheKeyView& key, std::uint64_t generation);
    // Replaces an existing entry's answer and makes it the most recently
    // used, or adds one, evicting the least recently used entry when full.
    void store(const DecisionCacheKeyView& key, const CachedDecision& value, std::uint64_t generation);
    // Drops every entry; the counters keep counting.
    void removeAll();

    std::size_t count() const { return index_.size(); }
    std::size_t capacity() const { return capacity_; }
    DecisionCacheMetrics metrics() const;

private:
    struct Node {
        CacheKey key;
        // Views into `key`, which stays where it is with the node.
        DecisionCacheKeyView view;
        std::size_t hash;
        CachedDecision value;
        std::uint64_t generation;
    };
    using Order = std::list<Node>;

    // A key with its hash, worked out once per lookup or store: the table
    // then never hashes a key again, neither when it walks a bucket nor
    // when it drops an entry. Keys hold two paths and the identity facts,
    // so hashing them is most of a lookup's work. The key itself is the
    // caller's or a node's, not a copy.
    struct HashedKey {
        const DecisionCacheKeyView* view;
        std::size_t hash;

        bool operator==(const HashedKey& other) const { return hash == other.hash && *view == *other.view; }
    };
    struct HashOfHashedKey {
        std::size_t operator()(const HashedKey& key) const noexcept { return key.hash; }
    };

    static HashedKey hashed(const DecisionCacheKeyView& key) { return HashedKey{&key, DecisionCacheKeyHash{}(key)}; }
    void erase(Order::iterator node);

    std::size_t capacity_;
    // Front: least recently used. List nodes never move, so the index can
    // key on the views they hold into the keys they own.
    Order order_;
    std::unordered_map<HashedKey, Order::iterator, HashOfHashedKey> index_;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
    std::uint64_t evictions_ = 0;
};

} // namespace pellmark
