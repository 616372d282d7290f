// Helpers for the tests of records and their encoded forms.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "foundation/coding/JsonCoding.hpp"

namespace pellmark::testing {

// The error that decoding a value tree as T throws; a test failure when it decodes.
template <class T>
DecodingError valueDecodingFailure(const Value& value) {
    try {
        decodeValue<T>(value);
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded without error: " << json::write(value);
    return DecodingError::dataCorrupted({}, "");
}

// The error that decoding JSON `text` as T throws.
template <class T>
DecodingError decodingFailure(std::string_view text) {
    return valueDecodingFailure<T>(json::read(text));
}

// The JSON object `text` with `key` set to `value`.
inline Value withKey(std::string_view text, const std::string& key, const Value& value) {
    Value object = json::read(text);
    object.asDictionary()->set(key, value);
    return object;
}

// The JSON object `text` without `key`.
inline Value withoutKey(std::string_view text, std::string_view key) {
    Value object = json::read(text);
    object.asDictionary()->erase(key);
    return object;
}

struct DecodingFailureCase {
    const char* json;
    DecodingError::Kind kind;
    CodingPath codingPath;
    std::string description;
};

// Each text fails to decode as T with exactly the kind, path and description given.
template <class T>
void expectDecodingFailures(std::initializer_list<DecodingFailureCase> cases) {
    for (const auto& c : cases) {
        const DecodingError error = decodingFailure<T>(c.json);
        EXPECT_EQ(error.kind(), c.kind) << c.json;
        EXPECT_EQ(error.codingPath(), c.codingPath) << c.json;
        EXPECT_EQ(error.what(), c.description) << c.json;
    }
}

// Each key of `keys`, left out of the JSON object `text`, fails decoding as
// T with the missing-key error naming it.
template <class T>
void expectKeysRequired(std::string_view text, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const DecodingError error = valueDecodingFailure<T>(withoutKey(text, key));
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound) << key;
        EXPECT_EQ(error.what(), "No value associated with key \"" + std::string(key) + "\".");
    }
}

// A value comes back equal through JSON and through a binary property list,
// which carries dates and bytes natively.
template <class T>
void expectRoundTrip(const T& value) {
    EXPECT_EQ(json::decode<T>(json::encode(value)), value) << json::encode(value);
    EXPECT_EQ(bplist::decode<T>(bplist::encode(value)), value) << json::encode(value);
}

// An enumeration with text raw values: exactly `cases`, in declaration
// order, each written as its text and read back; every text of `refused`
// converts to no value and fails to decode as corrupted data.
template <RawTextEnumeration E>
void expectRawTexts(std::initializer_list<std::pair<E, const char*>> cases,
                    std::initializer_list<const char*> refused) {
    std::vector<E> declared;
    for (const auto& [value, text] : cases) {
        declared.push_back(value);
        EXPECT_EQ(rawValue(value), text);
        EXPECT_EQ(enumFromRaw<E>(text), value) << text;
        const std::string quoted = "\"" + std::string(text) + "\"";
        EXPECT_EQ(json::encode(value), quoted);
        EXPECT_EQ(json::decode<E>(quoted), value) << text;
    }
    EXPECT_EQ(allCases<E>(), declared);
    for (const char* text : refused) {
        EXPECT_FALSE(enumFromRaw<E>(text)) << text;
        const DecodingError error = decodingFailure<E>("\"" + std::string(text) + "\"");
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << text;
        EXPECT_EQ(error.what(), "Cannot initialize " + std::string(RawTextEnum<E>::typeName) +
                                    " from invalid String value " + text);
    }
}

} // namespace pellmark::testing
