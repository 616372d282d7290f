/*
 * Implements the reading side of record coding. ValueDecoder turns one node of the value tree into
 * a primitive, and KeyedDecoder finds keys in a dictionary and returns child decoders whose path
 * has the key or index added. Every failure throws DecodingError carrying the node's coding path;
 * failExpected picks valueNotFound for null and typeMismatch for any other kind. KeyedDecoder
 * remembers where its last key was found, so a record that reads keys in the order it wrote them
 * finds each one on the first step.
 */
#include "foundation/coding/Codable.hpp"

#include <cmath>

#include "foundation/coding/DictionaryKeyEquality.hpp"

namespace pellmark {

namespace {

// Takes the path by value and returns the extended copy, so the caller's path is left unchanged;
// failCorrupted uses it to name a key that need not be present.
CodingPath appending(CodingPath path, std::string component) {
    path.push_back(std::move(component));
    return path;
}

} // namespace

KeyedDecoder ValueDecoder::keyed() const {
    const Dictionary* dictionary = value_->asDictionary();
    if (!dictionary) failExpected("Dictionary");
    return KeyedDecoder(*dictionary, path_);
}

std::vector<ValueDecoder> ValueDecoder::elements() const {
    const Array* array = value_->asArray();
    if (!array) failExpected("Array");
    std::vector<ValueDecoder> result;
    result.reserve(array->size());
    // Each element carries its own index in the path, so a fault in the third element is reported
    // at index 2.
    for (std::size_t i = 0; i < array->size(); ++i) result.push_back(ValueDecoder((*array)[i], path_.index(i)));
    return result;
}

bool ValueDecoder::decodeBool() const {
    if (const bool* v = value_->asBool()) return *v;
    failExpected("Bool");
}

std::int64_t ValueDecoder::decodeInteger() const {
    if (const std::int64_t* v = value_->asInteger()) return *v;
    // A real that holds a whole number is accepted, as JSON does not keep
    // the difference between 3 and 3.0.
    if (const double* v = value_->asReal()) {
        // The bound keeps the value below the int64 limit of about 9.22e18, so the cast is
        // defined; 3.0 gives 3, while 3.5 or infinity fail as corrupted rather than as a type
        // mismatch.
        if (std::isfinite(*v) && std::trunc(*v) == *v && std::fabs(*v) < 9.2e18) {
            return static_cast<std::int64_t>(*v);
        }
        failCorrupted("Parsed number does not fit in Int.");
    }
    failExpected("Int");
}

double ValueDecoder::decodeReal() const {
    if (const double* v = value_->asReal()) return *v;
    if (const std::int64_t* v = value_->asInteger()) return static_cast<double>(*v);
    failExpected("Double");
}

const std::string& ValueDecoder::decodeString() const {
    if (const std::string* v = value_->asText()) return *v;
    failExpected("String");
}

Bytes ValueDecoder::decodeBytes() const {
    if (const Bytes* v = value_->asBytes()) return *v;
    // JSON carries byte strings as Base64 text.
    if (const std::string* text = value_->asText()) {
        if (auto bytes = base64::decode(*text)) return *std::move(bytes);
        failCorrupted("Encountered Data is not valid Base64.");
    }
    failExpected("Data");
}

Date ValueDecoder::decodeDate() const {
    if (const Date* v = value_->asDate()) return *v;
    // JSON carries dates as seconds since the reference date.
    if (value_->asReal() || value_->asInteger()) return Date::fromReference(decodeReal());
    failExpected("Date");
}

UUID ValueDecoder::decodeUUID() const {
    // Non-text fails as a String mismatch; text that does not parse fails as dataCorrupted
    // instead.
    const std::string& text = decodeString();
    if (auto id = UUID::fromString(text)) return *id;
    failCorrupted("Attempted to decode UUID from invalid UUID string.");
}

void ValueDecoder::failCorrupted(std::string description) const {
    throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath(), std::move(description));
}

void ValueDecoder::failTypeMismatch(std::string description) const {
    throw DecodingError(DecodingError::Kind::typeMismatch, codingPath(), std::move(description));
}

void ValueDecoder::failExpected(std::string_view expected) const {
    if (value_->isNull()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, codingPath(),
                            "Expected " + std::string(expected) + " value but found null instead.");
    }
    failTypeMismatch("Expected to decode " + std::string(expected) + " but found " +
                     std::string(kindName(value_->kind())) + " instead.");
}

bool KeyedDecoder::hasValue(std::string_view key) const {
    const Value* value = dictionary_->find(key);
    return value && !value->isNull();
}

const Dictionary::Entry* KeyedDecoder::entry(std::string_view key) const {
    // Records read their keys in the order they wrote them: the search
    // starts after the key found last, where the next one usually is.
    const std::vector<Dictionary::Entry>& entries = dictionary_->entries();
    // The search wraps around: with keys a, b, c and b found last, nextEntry_ is 2, so looking up
    // a checks c, wraps to a and sets nextEntry_ to 1. A missing key costs one full pass and
    // leaves the start unchanged.
    std::size_t at = nextEntry_;
    for (std::size_t step = 0; step < entries.size(); ++step, ++at) {
        if (at == entries.size()) at = 0;
        if (isSameKey(entries[at].first, key)) {
            nextEntry_ = at + 1;
            return &entries[at];
        }
    }
    return nullptr;
}

ValueDecoder KeyedDecoder::at(std::string_view key) const {
    const Dictionary::Entry* found = entry(key);
    if (!found) {
        throw DecodingError(DecodingError::Kind::keyNotFound, codingPath(),
                            "No value associated with key \"" + std::string(key) + "\".");
    }
    // The path names the key as the dictionary holds it, which lives as
    // long as the tree.
    return ValueDecoder(found->second, path_.key(found->first));
}

std::optional<ValueDecoder> KeyedDecoder::valueIfPresent(std::string_view key) const {
    const Dictionary::Entry* found = entry(key);
    // Null is treated exactly like a missing key here, which is what makes decodeIfPresent give no
    // value for both.
    if (!found || found->second.isNull()) return std::nullopt;
    return ValueDecoder(found->second, path_.key(found->first));
}

ValueDecoder KeyedDecoder::requiredValue(std::string_view key) const {
    ValueDecoder decoder = at(key);
    // at() has already thrown keyNotFound for a missing key, so only null is left to report here.
    if (decoder.isNull()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, decoder.codingPath(),
                            "Expected a value for key \"" + std::string(key) + "\" but found null instead.");
    }
    return decoder;
}

KeyedDecoder KeyedDecoder::nestedKeyed(std::string_view key) const {
    const ValueDecoder nested = at(key);
    const Dictionary* dictionary = nested.value().asDictionary();
    if (!dictionary) {
        nested.failTypeMismatch("Expected to decode Dictionary but found " +
                                std::string(kindName(nested.value().kind())) + " instead.");
    }
    // nested.path_ already ends with the key, so faults inside the nested dictionary report their
    // full path.
    return KeyedDecoder(*dictionary, nested.path_);
}

void KeyedDecoder::failCorrupted(std::string_view key, std::string description) const {
    throw DecodingError(DecodingError::Kind::dataCorrupted, appending(codingPath(), std::string(key)),
                        std::move(description));
}

std::string_view singleCaseKey(const KeyedDecoder& decoder, std::initializer_list<std::string_view> caseNames) {
    std::string_view found;
    int count = 0;
    // Every key of the dictionary is compared with every case name, and keys outside caseNames are
    // ignored. So {"a":{},"extra":1} with cases a and b gives "a", while {"a":{},"b":{}} counts 2
    // and fails.
    for (const auto& [key, value] : decoder.dictionary()) {
        for (std::string_view name : caseNames) {
            if (key == name) {
                found = name;
                ++count;
            }
        }
    }
    if (count != 1) {
        throw DecodingError(DecodingError::Kind::typeMismatch, decoder.codingPath(),
                            "Invalid number of keys found, expected one.");
    }
    return found;
}

Value singleCaseObject(std::string caseName, Value content) {
    Dictionary dictionary;
    dictionary.set(std::move(caseName), std::move(content));
    return Value(std::move(dictionary));
}

} // namespace pellmark
