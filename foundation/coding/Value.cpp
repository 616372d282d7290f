/*
 * Out-of-line parts of the value tree: the range check for unsigned integers, Dictionary's
 * building, lookup and editing over its ordered entry vector, and the kind names used in decoding
 * errors.
 */
#include "foundation/coding/Value.hpp"

#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "foundation/coding/DictionaryKeyEquality.hpp"

namespace pellmark {

namespace {

// Unsigned integers are stored only when they fit int64_t: 2^63 - 1 passes, while 2^63 throws
// std::out_of_range instead of wrapping negative.
std::int64_t checkedSigned(unsigned long long v) {
    if (v > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
        throw std::out_of_range("unsigned value does not fit the value tree's 64-bit integer");
    }
    return static_cast<std::int64_t>(v);
}

} // namespace

Value::Value(unsigned long v) : storage_(checkedSigned(v)) {}
Value::Value(unsigned long long v) : storage_(checkedSigned(v)) {}

namespace {

bool hasRepeatedKey(const std::vector<Dictionary::Entry>& entries) {
    // Records have a handful of keys: comparing each pair beats hashing.
    if (entries.size() <= 16) {
        for (std::size_t i = 1; i < entries.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (isSameKey(entries[i].first, entries[j].first)) return true;
            }
        }
        return false;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries.size());
    for (const auto& entry : entries) {
        if (!seen.insert(entry.first).second) return true;
    }
    return false;
}

} // namespace

Dictionary Dictionary::fromEntries(std::vector<Entry> entries) {
    Dictionary result;
    // With no repeated key, the vector is taken whole with its order unchanged.
    if (!hasRepeatedKey(entries)) {
        result.entries_ = std::move(entries);
        return result;
    }
    // Views into result's keys stay valid: the vector never reallocates.
    result.entries_.reserve(entries.size());
    std::unordered_map<std::string_view, std::size_t> positions;
    // Keys a=1, b=2, a=3 become a=3, b=2: a repeat overwrites the value at the first position, and
    // its own entry is dropped.
    for (auto& entry : entries) {
        const auto found = positions.find(entry.first);
        if (found != positions.end()) {
            result.entries_[found->second].second = std::move(entry.second);
            continue;
        }
        result.entries_.push_back(std::move(entry));
        positions.emplace(result.entries_.back().first, result.entries_.size() - 1);
    }
    return result;
}

const Value* Dictionary::find(std::string_view key) const {
    // Linear scan in insertion order that returns the first matching entry.
    for (const auto& entry : entries_) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

Value* Dictionary::find(std::string_view key) {
    for (auto& entry : entries_) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

void Dictionary::set(std::string key, Value value) {
    // An existing key keeps its position, so setting it again never reorders the dictionary.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

bool Dictionary::erase(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            // Erasing shifts the later entries down, so the rest keep their order.
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

bool Dictionary::operator==(const Dictionary& other) const {
    // Order counts: the same pairs in a different order compare unequal.
    return entries_ == other.entries_;
}

std::string_view kindName(Value::Kind kind) {
    switch (kind) {
    case Value::Kind::null: return "Null";
    case Value::Kind::boolean: return "Bool";
    case Value::Kind::integer: return "Int";
    case Value::Kind::real: return "Double";
    case Value::Kind::text: return "String";
    case Value::Kind::bytes: return "Data";
    case Value::Kind::date: return "Date";
    case Value::Kind::array: return "Array";
    case Value::Kind::dictionary: return "Dictionary";
    }
    // Reached only for a Kind value outside the enumerators.
    return "Unknown";
}

} // namespace pellmark
