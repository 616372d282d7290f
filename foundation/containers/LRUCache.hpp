// A map that holds at most `capacity` entries and, when full, drops the least
// recently used one to make room, counting each drop. For caches whose keys
// come from what other users do (the programs they run), which would
// otherwise grow without end.
//
// Using an entry means finding it with find() or storing it; peek() and
// contains() look without using. No lock of its own: each owner guards it
// with its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace pellmark {

template <class Key, class Value, class Hash = std::hash<Key>>
class LRUCache {
public:
    // At least 1; throws std::invalid_argument for 0.
    explicit LRUCache(std::size_t capacity) : capacity_(capacity) {
        if (capacity == 0) throw std::invalid_argument("a cache needs room for at least one entry");
    }
    LRUCache(const LRUCache&) = delete;
    LRUCache& operator=(const LRUCache&) = delete;

    // The entry's value, now the most recently used; nullptr when absent.
    // Valid until the cache is next changed.
    Value* find(const Key& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        order_.splice(order_.end(), order_, found->second);
        return &found->second->second;
    }

    const Value* peek(const Key& key) const {
        const auto found = index_.find(key);
        return found == index_.end() ? nullptr : &found->second->second;
    }
    bool contains(const Key& key) const { return index_.contains(key); }

    // Sets the key's value and makes it the most recently used, dropping
    // the least recently used entry when a new key finds the cache full.
    // True when an entry was dropped.
    bool insertOrAssign(const Key& key, Value value) {
        if (Value* existing = find(key)) {
            *existing = std::move(value);
            return false;
        }
        return insertNew(key, std::move(value));
    }

    // Stores the value only for a key not held yet; either way the key
    // becomes the most recently used. False when the key was held.
    bool insertIfAbsent(const Key& key, Value value) {
        if (find(key)) return false;
        insertNew(key, std::move(value));
        return true;
    }

    bool erase(const Key& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return false;
        order_.erase(found->second);
        index_.erase(found);
        return true;
    }

    // Drops every entry whose key satisfies `predicate`, in one pass;
    // returns how many. Not counted as evictions.
    template <class Predicate>
    std::size_t eraseIf(Predicate predicate) {
        std::size_t erased = 0;
        for (auto node = order_.begin(); node != order_.end();) {
            if (predicate(std::as_const(node->first))) {
                index_.erase(node->first);
                node = order_.erase(node);
                ++erased;
            } else {
                ++node;
            }
        }
        return erased;
    }

    // Drops every entry; the eviction count keeps counting.
    void clear() {
        index_.clear();
        order_.clear();
    }

    std::size_t size() const { return index_.size(); }
    std::size_t capacity() const { return capacity_; }
    // Entries dropped to make room since construction.
    std::uint64_t evictions() const { return evictions_; }

private:
    using Order = std::list<std::pair<Key, Value>>;

    // `key` is known to be absent. True when an entry was dropped.
    bool insertNew(const Key& key, Value value) {
        const bool full = index_.size() >= capacity_;
        if (full) {
            index_.erase(order_.front().first);
            order_.pop_front();
            ++evictions_;
        }
        order_.emplace_back(key, std::move(value));
        index_.emplace(key, std::prev(order_.end()));
        return full;
    }

    std::size_t capacity_;
    // Front: least recently used. List nodes never move, so the index keeps
    // iterators to them.
    Order order_;
    std::unordered_map<Key, typename Order::iterator, Hash> index_;
    std::uint64_t evictions_ = 0;
};

} // namespace pellmark
