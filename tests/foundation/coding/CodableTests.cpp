/*
 * Tests the Codable layer through JSON, using a Sample record with a required text, an optional
 * int32 and a list of Colour stored as raw names. Encoding must leave the key of an absent
 * optional out. Decoding must accept a null optional and extra keys, and each failure must carry
 * the expected kind, coding path and description. singleCaseKey and the nested keyed decoders run
 * on trees read straight from JSON, and their error paths start from the path given to the top
 * decoder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "foundation/coding/JsonCoding.hpp"

using namespace pellmark;

namespace {

enum class Colour { red, green };

struct Sample {
    std::string name;
    std::optional<std::int32_t> count;
    std::vector<Colour> colours;
    bool operator==(const Sample&) const = default;
};

} // namespace

// Maps each Colour to the exact text stored, so a differently cased name like Red is refused;
// typeName is the name that appears in the error.
template <>
struct pellmark::RawTextEnum<Colour> {
    static constexpr std::string_view typeName = "Colour";
    static constexpr std::array cases{std::pair{Colour::red, std::string_view("red")},
                                      std::pair{Colour::green, std::string_view("green")}};
};

template <>
struct pellmark::Codable<Sample> {
    static Value encode(const Sample& s) {
        // Keys come out in this order, name, count, colours, and count is left out when it is
        // empty.
        return KeyedEncoder().encode("name", s.name).encodeIfPresent("count", s.count).encode("colours", s.colours).finish();
    }
    static Sample decode(const ValueDecoder& d) {
        // decodeIfPresent gives nullopt for a count that is absent or null, and keys that are
        // never asked for are ignored.
        const auto keyed = d.keyed();
        return Sample{keyed.decode<std::string>("name"), keyed.decodeIfPresent<std::int32_t>("count"),
                      keyed.decode<std::vector<Colour>>("colours")};
    }
};

namespace {

// Returns what json::decode throws, so each case can check its kind, path and description.
DecodingError decodeError(const char* text) {
    try {
        json::decode<Sample>(text);
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded: " << text;
    return DecodingError::dataCorrupted({}, "");
}

} // namespace

TEST(CodableTests, AbsentOptionalsLeaveTheirKeyOut) {
    EXPECT_EQ(json::encode(Sample{"a", std::nullopt, {Colour::green}}), R"({"name":"a","colours":["green"]})");
    EXPECT_EQ(json::decode<Sample>(R"({"name":"a","count":null,"colours":[],"extra":1})"), (Sample{"a", std::nullopt, {}}));
}

TEST(CodableTests, FailuresCarryKindPathAndDescription) {
    // A missing key is reported at the enclosing path, a null or mismatched value at its own key,
    // and a list element as Index n. 4294967296 is 2^32, past int32, so it counts as corrupted
    // data, not a type mismatch.
    const struct {
        const char* text;
        DecodingError::Kind kind;
        CodingPath path;
        const char* description;
    } cases[] = {
        {R"({"colours":[]})", DecodingError::Kind::keyNotFound, {}, "No value associated with key \"name\"."},
        {R"({"name":null,"colours":[]})", DecodingError::Kind::valueNotFound, {"name"},
         "Expected a value for key \"name\" but found null instead."},
        {R"({"name":1,"colours":[]})", DecodingError::Kind::typeMismatch, {"name"},
         "Expected to decode String but found Int instead."},
        {R"({"name":"a","colours":["red","blue"]})", DecodingError::Kind::dataCorrupted, {"colours", "Index 1"},
         "Cannot initialize Colour from invalid String value blue"},
        {R"({"name":"a","colours":["Red"]})", DecodingError::Kind::dataCorrupted, {"colours", "Index 0"},
         "Cannot initialize Colour from invalid String value Red"},
        {R"({"name":"a","count":4294967296,"colours":[]})", DecodingError::Kind::dataCorrupted, {"count"},
         "Number 4294967296 does not fit in the expected type."},
        {R"([1])", DecodingError::Kind::typeMismatch, {}, "Expected to decode Dictionary but found Array instead."},
    };
    for (const auto& c : cases) {
        const DecodingError error = decodeError(c.text);
        EXPECT_EQ(error.kind(), c.kind) << c.text;
        EXPECT_EQ(error.codingPath(), c.path) << c.text;
        EXPECT_EQ(error.debugDescription(), c.description) << c.text;
    }
}

TEST(CodableTests, SingleCaseKeyCountsOnlyCaseNames) {
    // Reads the JSON into a tree and asks which of a and b is the single case key present.
    const auto keyOf = [](const char* text) {
        const Value tree = json::read(text);
        return std::string(singleCaseKey(ValueDecoder(tree).keyed(), {"a", "b"}));
    };
    EXPECT_EQ(keyOf(R"({"a":{},"other":1})"), "a");
    // No key, both keys, or only a key outside the names: each fails the same way.
    for (const char* text : {R"({})", R"({"a":{},"b":{}})", R"({"other":{}})"}) {
        try {
            keyOf(text);
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
            EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(CodableTests, PathsOfNestedFailuresStartFromTheGivenPath) {
    const Value tree = json::read(R"({"a":[{"b":{"c":"x","f":{"g":{"h":"y"}}},"d":1}]})");
    const auto failure = [&](const std::function<void(const KeyedDecoder&)>& decodeElement) {
        try {
            // The top decoder starts at path top, and every failure below it must carry that
            // first.
            const ValueDecoder top(tree, CodingPath{"top"});
            decodeElement(top.keyed().at("a").elements()[0].keyed());
        } catch (const DecodingError& error) {
            return std::pair(error.kind(), error.codingPath());
        }
        ADD_FAILURE() << "decoded";
        return std::pair(DecodingError::Kind::dataCorrupted, CodingPath{});
    };
    using Kind = DecodingError::Kind;
    // A missing key stops at its container b; failCorrupted names z even though z is absent; the
    // last case runs seven steps deep.
    const struct {
        std::function<void(const KeyedDecoder&)> decodeElement;
        Kind kind;
        CodingPath path;
    } cases[] = {
        {[](const KeyedDecoder& element) { element.nestedKeyed("b").decode<std::int32_t>("c"); }, Kind::typeMismatch,
         {"top", "a", "Index 0", "b", "c"}},
        {[](const KeyedDecoder& element) { element.nestedKeyed("b").decode<std::int32_t>("e"); }, Kind::keyNotFound,
         {"top", "a", "Index 0", "b"}},
        {[](const KeyedDecoder& element) { element.nestedKeyed("d"); }, Kind::typeMismatch, {"top", "a", "Index 0", "d"}},
        {[](const KeyedDecoder& element) { element.failCorrupted("z", "bad"); }, Kind::dataCorrupted,
         {"top", "a", "Index 0", "z"}},
        {[](const KeyedDecoder& element) { element.at("d").decode<std::string>(); }, Kind::typeMismatch,
         {"top", "a", "Index 0", "d"}},
        // Deeper than the steps a decoder keeps in place.
        {[](const KeyedDecoder& element) { element.nestedKeyed("b").nestedKeyed("f").nestedKeyed("g").decode<bool>("h"); },
         Kind::typeMismatch, {"top", "a", "Index 0", "b", "f", "g", "h"}},
    };
    for (const auto& c : cases) {
        const auto [kind, path] = failure(c.decodeElement);
        EXPECT_EQ(kind, c.kind) << codingPathText(c.path);
        EXPECT_EQ(path, c.path) << codingPathText(c.path);
    }
}
