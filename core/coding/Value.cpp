/*
 * Gives the value tree its checked unsigned constructors, a dictionary that keeps its entries in
 * insertion order and finds keys by a linear search, and a display name for each value kind.
 */
#include "core/coding/Value.hpp"

#include <limits>
#include <stdexcept>

namespace pellmark {

namespace {

// Unsigned input is stored as a signed 64-bit integer, so anything above its maximum throws
// out_of_range: 9223372036854775807 passes, 9223372036854775808 throws.
std::int64_t checkedSigned(unsigned long long v) {
    if (v > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
        throw std::out_of_range("unsigned value does not fit the value tree's 64-bit integer");
    }
    return static_cast<std::int64_t>(v);
}

} // namespace

Value::Value(unsigned long v) : storage_(checkedSigned(v)) {}
Value::Value(unsigned long long v) : storage_(checkedSigned(v)) {}

const Value* Dictionary::find(std::string_view key) const {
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

// An existing key is overwritten where it stands and keeps its position, so set never adds a
// second entry for a key.
void Dictionary::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

bool Dictionary::erase(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

// Entries are compared in order, so the same pairs inserted in another order are unequal.
bool Dictionary::operator==(const Dictionary& other) const {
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
    return "Unknown";
}

} // namespace pellmark
