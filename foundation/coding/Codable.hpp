// How records are written to and read from the value tree.
//
// A type becomes codable by specialising Codable<T> with
//     static Value encode(const T&);
//     static T decode(const ValueDecoder&);
// Records use KeyedEncoder / KeyedDecoder so that optional fields, missing
// keys and coding paths are handled the same way everywhere:
//   - an absent optional leaves its key out; never a null,
//   - on reading, a missing key and a null both give an absent optional,
//   - keys a record does not know are ignored,
//   - one bad element fails the whole array.
// Enumerations with text raw values specialise RawTextEnum<E> (integer raw
// values: RawIntEnum<E>) and get rawValue(), enumFromRaw<E>(), allCases<E>()
// and their coding for free.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/coding/Base64.hpp"
#include "foundation/coding/CodingPathChain.hpp"
#include "foundation/coding/Date.hpp"
#include "foundation/coding/DecodingError.hpp"
#include "foundation/coding/UUID.hpp"
#include "foundation/coding/Value.hpp"

namespace pellmark {

template <class T>
struct Codable;

class KeyedDecoder;

// A position in a value tree being decoded.
class ValueDecoder {
public:
    explicit ValueDecoder(const Value& value, CodingPath path = {})
        : value_(&value), path_(std::move(path)) {}
    // Element `index` of an array at the top of a tree, as elements() of
    // the top decoder would give it.
    static ValueDecoder element(const Value& value, std::size_t index) {
        return ValueDecoder(value, CodingPathChain().index(index));
    }

    const Value& value() const { return *value_; }
    // Spelled out on each call: errors need it, decoding does not.
    CodingPath codingPath() const { return path_.path(); }
    bool isNull() const { return value_->isNull(); }

    template <class T>
    T decode() const { return Codable<T>::decode(*this); }

    KeyedDecoder keyed() const;
    std::vector<ValueDecoder> elements() const;

    bool decodeBool() const;
    std::int64_t decodeInteger() const;
    double decodeReal() const;
    const std::string& decodeString() const;
    Bytes decodeBytes() const;
    Date decodeDate() const;
    UUID decodeUUID() const;

    [[noreturn]] void failCorrupted(std::string description) const;
    [[noreturn]] void failTypeMismatch(std::string description) const;
    // "Expected to decode <expected> but found <kind> instead."
    [[noreturn]] void failExpected(std::string_view expected) const;

private:
    friend class KeyedDecoder;

    ValueDecoder(const Value& value, CodingPathChain path) : value_(&value), path_(std::move(path)) {}

    const Value* value_;
    CodingPathChain path_;
};

// A dictionary being decoded, with the record-level rules for keys.
class KeyedDecoder {
public:
    KeyedDecoder(const Dictionary& dictionary, CodingPath path)
        : KeyedDecoder(dictionary, CodingPathChain(std::move(path))) {}

    CodingPath codingPath() const { return path_.path(); }
    const Dictionary& dictionary() const { return *dictionary_; }
    bool contains(std::string_view key) const { return dictionary_->contains(key); }
    // True when the key is present and holds something other than null.
    bool hasValue(std::string_view key) const;

    // The value under a key; keyNotFound when the key is missing.
    ValueDecoder at(std::string_view key) const;

    // Required field: keyNotFound when missing, valueNotFound when null.
    template <class T>
    T decode(std::string_view key) const {
        return requiredValue(key).template decode<T>();
    }

    // Optional field: a missing key and a null both give no value.
    template <class T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        std::optional<ValueDecoder> value = valueIfPresent(key);
        if (!value) return std::nullopt;
        return value->template decode<T>();
    }

    // A field with a default on reading, used only where the record names one.
    template <class T>
    T decodeOr(std::string_view key, T fallback) const {
        auto value = decodeIfPresent<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }

    // The dictionary under a key. Anything else, null included, is a type
    // mismatch: the one-key variants need an object for every case.
    KeyedDecoder nestedKeyed(std::string_view key) const;

    // dataCorrupted reported against a key of this dictionary.
    [[noreturn]] void failCorrupted(std::string_view key, std::string description) const;

private:
    friend class ValueDecoder;

    KeyedDecoder(const Dictionary& dictionary, CodingPathChain path)
        : dictionary_(&dictionary), path_(std::move(path)) {}

    ValueDecoder requiredValue(std::string_view key) const;
    // The value under a key, none when the key is missing or null.
    std::optional<ValueDecoder> valueIfPresent(std::string_view key) const;
    const Dictionary::Entry* entry(std::string_view key) const;

    const Dictionary* dictionary_;
    CodingPathChain path_;
    // Where the search for the next key starts; keys are unique, so the
    // start changes only how soon a key is found. A decoder belongs to the
    // one thread that decodes with it.
    mutable std::size_t nextEntry_ = 0;
};

// Builds the dictionary of one record, keys in the order they are given.
class KeyedEncoder {
public:
    template <class T>
    KeyedEncoder& encode(std::string key, const T& value) {
        dictionary_.set(std::move(key), Codable<T>::encode(value));
        return *this;
    }

    template <class T>
    KeyedEncoder& encodeIfPresent(std::string key, const std::optional<T>& value) {
        if (value) dictionary_.set(std::move(key), Codable<T>::encode(*value));
        return *this;
    }

    KeyedEncoder& encodeValue(std::string key, Value value) {
        dictionary_.set(std::move(key), std::move(value));
        return *this;
    }

    Value finish() { return Value(std::move(dictionary_)); }

private:
    Dictionary dictionary_;
};

template <class T>
Value encodeValue(const T& value) {
    return Codable<T>::encode(value);
}

template <class T>
T decodeValue(const Value& value) {
    return ValueDecoder(value).decode<T>();
}

// ---------------------------------------------------------------------------
// Enumerations with raw values: texts, or numbers for those stored and
// exchanged as numbers.

// Specialise one of them with a type name and the cases in declaration order:
//   static constexpr std::string_view typeName = "ImmediateAction";
//   static constexpr std::array<std::pair<E, std::string_view>, N> cases = {...};
// or, for RawIntEnum, pairs of E and std::int64_t.
template <class E>
struct RawTextEnum;
template <class E>
struct RawIntEnum;

template <class E>
concept RawTextEnumeration = requires {
    RawTextEnum<E>::typeName;
    RawTextEnum<E>::cases;
};

template <class E>
concept RawIntEnumeration = requires {
    RawIntEnum<E>::typeName;
    RawIntEnum<E>::cases;
};

template <class E>
concept RawEnumeration = RawTextEnumeration<E> || RawIntEnumeration<E>;

template <RawEnumeration E>
using RawEnumTable = std::conditional_t<RawTextEnumeration<E>, RawTextEnum<E>, RawIntEnum<E>>;

// std::string_view or std::int64_t.
template <RawEnumeration E>
using RawValueType = std::remove_cvref_t<decltype(RawEnumTable<E>::cases[0].second)>;

template <RawEnumeration E>
constexpr RawValueType<E> rawValue(E value) {
    for (const auto& [candidate, raw] : RawEnumTable<E>::cases) {
        if (candidate == value) return raw;
    }
    return {};
}

// Exactly the raw values (texts compared case-sensitively); anything else
// yields no value.
template <RawEnumeration E>
constexpr std::optional<E> enumFromRaw(RawValueType<E> raw) {
    for (const auto& [candidate, candidateRaw] : RawEnumTable<E>::cases) {
        if (candidateRaw == raw) return candidate;
    }
    return std::nullopt;
}

// All cases in declaration order.
template <RawEnumeration E>
std::vector<E> allCases() {
    std::vector<E> values;
    for (const auto& entry : RawEnumTable<E>::cases) values.push_back(entry.first);
    return values;
}

template <RawEnumeration E>
struct Codable<E> {
    static Value encode(E value) {
        if constexpr (RawTextEnumeration<E>) {
            return Value(std::string(rawValue(value)));
        } else {
            return Value(rawValue(value));
        }
    }
    static E decode(const ValueDecoder& decoder) {
        if constexpr (RawTextEnumeration<E>) {
            const std::string& text = decoder.decodeString();
            if (auto value = enumFromRaw<E>(text)) return *value;
            failInvalid(decoder, "String", text);
        } else {
            const std::int64_t number = decoder.decodeInteger();
            if (auto value = enumFromRaw<E>(number)) return *value;
            failInvalid(decoder, "Int", std::to_string(number));
        }
    }

private:
    [[noreturn]] static void failInvalid(const ValueDecoder& decoder, std::string_view kind, const std::string& raw) {
        decoder.failCorrupted("Cannot initialize " + std::string(RawEnumTable<E>::typeName) + " from invalid " +
                              std::string(kind) + " value " + raw);
    }
};

// ---------------------------------------------------------------------------
// Codings of the primitive types.

template <>
struct Codable<bool> {
    static Value encode(bool v) { return Value(v); }
    static bool decode(const ValueDecoder& d) { return d.decodeBool(); }
};

template <std::integral T>
    requires(!std::same_as<T, bool>)
struct Codable<T> {
    static Value encode(T v) { return Value(v); }
    static T decode(const ValueDecoder& d) {
        const std::int64_t v = d.decodeInteger();
        if constexpr (std::is_unsigned_v<T>) {
            if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) {
                d.failCorrupted("Number " + std::to_string(v) + " does not fit in the expected type.");
            }
        } else {
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
                d.failCorrupted("Number " + std::to_string(v) + " does not fit in the expected type.");
            }
        }
        return static_cast<T>(v);
    }
};

template <>
struct Codable<double> {
    static Value encode(double v) { return Value(v); }
    static double decode(const ValueDecoder& d) { return d.decodeReal(); }
};

template <>
struct Codable<std::string> {
    static Value encode(const std::string& v) { return Value(v); }
    static std::string decode(const ValueDecoder& d) { return d.decodeString(); }
};

template <>
struct Codable<Bytes> {
    static Value encode(const Bytes& v) { return Value(v); }
    static Bytes decode(const ValueDecoder& d) { return d.decodeBytes(); }
};

template <>
struct Codable<Date> {
    static Value encode(Date v) { return Value(v); }
    static Date decode(const ValueDecoder& d) { return d.decodeDate(); }
};

// UUIDs travel as their upper-case text in every format.
template <>
struct Codable<UUID> {
    static Value encode(const UUID& v) { return Value(v.uuidString()); }
    static UUID decode(const ValueDecoder& d) { return d.decodeUUID(); }
};

template <>
struct Codable<Value> {
    static Value encode(const Value& v) { return v; }
    static Value decode(const ValueDecoder& d) { return d.value(); }
};

template <class T>
struct Codable<std::vector<T>> {
    static Value encode(const std::vector<T>& values) {
        Array array;
        array.reserve(values.size());
        for (const auto& v : values) array.push_back(Codable<T>::encode(v));
        return Value(std::move(array));
    }
    static std::vector<T> decode(const ValueDecoder& d) {
        const std::vector<ValueDecoder> elements = d.elements();
        std::vector<T> values;
        values.reserve(elements.size());
        for (const auto& element : elements) values.push_back(element.template decode<T>());
        return values;
    }
};

// Sets travel as arrays; duplicates on reading collapse.
template <class T, class Compare>
struct Codable<std::set<T, Compare>> {
    static Value encode(const std::set<T, Compare>& values) {
        Array array;
        for (const auto& v : values) array.push_back(Codable<T>::encode(v));
        return Value(std::move(array));
    }
    static std::set<T, Compare> decode(const ValueDecoder& d) {
        std::set<T, Compare> values;
        for (const auto& element : d.elements()) values.insert(element.template decode<T>());
        return values;
    }
};

template <class T, class Hash, class Equal>
struct Codable<std::unordered_set<T, Hash, Equal>> {
    static Value encode(const std::unordered_set<T, Hash, Equal>& values) {
        Array array;
        for (const auto& v : values) array.push_back(Codable<T>::encode(v));
        return Value(std::move(array));
    }
    static std::unordered_set<T, Hash, Equal> decode(const ValueDecoder& d) {
        std::unordered_set<T, Hash, Equal> values;
        for (const auto& element : d.elements()) values.insert(element.template decode<T>());
        return values;
    }
};

// The one-key form of tagged variants: an object with exactly one key naming
// the case. Returns the case key found among `caseNames`, or fails with the
// type-mismatch error every such variant reports.
std::string_view singleCaseKey(const KeyedDecoder& decoder, std::initializer_list<std::string_view> caseNames);

// The one-key form written: {caseName: content}, content an empty object for
// a case without values.
Value singleCaseObject(std::string caseName, Value content = Value(Dictionary{}));

} // namespace pellmark
