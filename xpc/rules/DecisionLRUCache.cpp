/*
 * Keeps decisions in a list ordered from least to most recently used, with a hash index from key
 * to list node. Each entry found or stored is spliced to the back, and eviction takes the front. A
 * lookup under a generation other than the entry's drops it and counts a miss.
 */
#include "xpc/rules/DecisionLRUCache.hpp"

#include <stdexcept>

namespace pellmark {

DecisionLRUCache::DecisionLRUCache(std::size_t capacity) : capacity_(capacity) {
    if (capacity == 0) throw std::invalid_argument("a decision cache needs room for at least one entry");
    index_.reserve(capacity);
}

std::optional<DecisionLRUCache::CachedDecision> DecisionLRUCache::lookup(const DecisionCacheKeyView& key,
                                                                         std::uint64_t generation) {
    const auto found = index_.find(hashed(key));
    if (found == index_.end()) {
        ++misses_;
        return std::nullopt;
    }
    const Order::iterator node = found->second;
    if (node->generation != generation) {
        erase(node);
        ++misses_;
        return std::nullopt;
    }
    ++hits_;
    order_.splice(order_.end(), order_, node);
    return node->value;
}

void DecisionLRUCache::store(const DecisionCacheKeyView& key, const CachedDecision& value, std::uint64_t generation) {
    const HashedKey lookupKey = hashed(key);
    if (const auto found = index_.find(lookupKey); found != index_.end()) {
        const Order::iterator node = found->second;
        node->value = value;
        node->generation = generation;
        order_.splice(order_.end(), order_, node);
        return;
    }
    // Evicting before the push keeps the size at most the capacity; the front holds the least
    // recently used entry.
    if (index_.size() >= capacity_) {
        erase(order_.begin());
        ++evictions_;
    }
    // The index key points at the node's own view, which reads the node's own strings. Splicing
    // keeps a node's address, so the pointer stays valid until erase().
    order_.push_back(Node{CacheKey::from(key), {}, lookupKey.hash, value, generation});
    const Order::iterator node = std::prev(order_.end());
    node->view = node->key.view();
    index_.emplace(HashedKey{&node->view, node->hash}, node);
}

void DecisionLRUCache::removeAll() {
    index_.clear();
    order_.clear();
}

DecisionCacheMetrics DecisionLRUCache::metrics() const {
    return DecisionCacheMetrics{hits_, misses_, evictions_, index_.size(), capacity_};
}

void DecisionLRUCache::erase(Order::iterator node) {
    index_.erase(HashedKey{&node->view, node->hash});
    order_.erase(node);
}

} // namespace pellmark
