// A map that keeps at most `capacity` entries: a new key beyond that evicts
// the oldest inserted one (lookups do not refresh an entry). The caches of
// this layer use it, each under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>

namespace pellmark {

template <typename Key, typename Value, typename Hash>
class BoundedMap {
public:
    explicit BoundedMap(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    const Value* find(const Key& key) const {
        const auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : &found->second;
    }

    Value* find(const Key& key) {
        const auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : &found->second;
    }

    void insertOrAssign(const Key& key, Value value) {
        if (!entries_.insert_or_assign(key, std::move(value)).second) {
            return;
        }
        insertionOrder_.push_back(key);
        if (entries_.size() > capacity_) {
            entries_.erase(insertionOrder_.front());
            insertionOrder_.pop_front();
        }
    }

    void clear() {
        entries_.clear();
        insertionOrder_.clear();
    }

    std::size_t size() const { return entries_.size(); }

private:
    std::size_t capacity_;
    std::unordered_map<Key, Value, Hash> entries_;
    std::deque<Key> insertionOrder_;
};

// Folds one more value into a hash.
inline void hashMix(std::size_t& seed, std::uint64_t value) {
    seed ^= std::hash<std::uint64_t>{}(value) + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

} // namespace pellmark
