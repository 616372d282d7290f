// The format-neutral value tree. Every record writes its coding once against
// this tree; JsonCoding and BinaryPlist convert the tree to and from bytes.
// Dictionaries keep their keys in insertion order, because records hand
// their keys to the encoder in field order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/coding/Date.hpp"

namespace pellmark {

using Bytes = std::vector<std::uint8_t>;

class Value;

// Insertion-ordered string-keyed map. Records have a handful of keys, so a
// vector with linear lookup beats hashing and allows the recursive type.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;

    Dictionary() = default;

    // The same dictionary as calling set() for each entry in turn (a
    // repeated key keeps its first position and its last value), built in
    // linear time, so a reader handed a huge dictionary cannot be made to
    // spend quadratic time on it.
    static Dictionary fromEntries(std::vector<Entry> entries);

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Sets the value of a key; a new key goes to the end.
    void set(std::string key, Value value);
    bool erase(std::string_view key);

    // Defined below Value: the entries' vector needs the complete type.
    std::size_t size() const;
    bool empty() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;
    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const Dictionary& other) const;

private:
    std::vector<Entry> entries_;
};

using Array = std::vector<Value>;

class Value {
public:
    enum class Kind { null, boolean, integer, real, text, bytes, date, array, dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : storage_(v) {}
    Value(int v) : storage_(std::int64_t{v}) {}
    Value(long v) : storage_(std::int64_t{v}) {}
    Value(long long v) : storage_(std::int64_t{v}) {}
    Value(unsigned v) : storage_(std::int64_t{v}) {}
    Value(unsigned long v);
    Value(unsigned long long v);
    Value(double v) : storage_(v) {}
    Value(std::string v) : storage_(std::move(v)) {}
    Value(std::string_view v) : storage_(std::string(v)) {}
    Value(const char* v) : storage_(std::string(v)) {}
    Value(Bytes v) : storage_(std::move(v)) {}
    Value(Date v) : storage_(v) {}
    Value(Array v) : storage_(std::move(v)) {}
    Value(Dictionary v) : storage_(std::move(v)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // Typed access; nullptr when the value is of another kind.
    const bool* asBool() const { return std::get_if<bool>(&storage_); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&storage_); }
    const double* asReal() const { return std::get_if<double>(&storage_); }
    const std::string* asText() const { return std::get_if<std::string>(&storage_); }
    const Bytes* asBytes() const { return std::get_if<Bytes>(&storage_); }
    const Date* asDate() const { return std::get_if<Date>(&storage_); }
    const Array* asArray() const { return std::get_if<Array>(&storage_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&storage_); }
    // Mutable access lets a reader move large payloads out instead of copying.
    std::string* asText() { return std::get_if<std::string>(&storage_); }
    Bytes* asBytes() { return std::get_if<Bytes>(&storage_); }
    Array* asArray() { return std::get_if<Array>(&storage_); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&storage_); }

    bool operator==(const Value& other) const = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, Date, Array, Dictionary>
        storage_;
};

inline std::size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::begin() const { return entries_.begin(); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::end() const { return entries_.end(); }

// The name of a kind as decoding errors report it ("String", "Dictionary", ...).
std::string_view kindName(Value::Kind kind);

} // namespace pellmark
