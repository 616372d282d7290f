/*
 * Checks SigningIdMatch, which holds either an exact signing identifier or a pattern. The tests
 * cover its JSON form with type and value keys, its equality and hashing, and how decoding reports
 * each kind of bad input with a coding path and message.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "support/CodingTestSupport.hpp"
#include "core/model/SigningIdMatch.hpp"

using namespace pellmark;
using pellmark::testing::expectRoundTrip;

TEST(SigningIdMatchTests, EncodedForms) {
    // Values are kept verbatim, so an empty identifier and one with spaces and capitals encode
    // unchanged.
    const struct { SigningIdMatch match; const char* json; } cases[] = {
        {SigningIdMatch::exact("com.example.tool"), R"({"type":"exact","value":"com.example.tool"})"},
        {SigningIdMatch::pattern("com.example.*"), R"({"type":"pattern","value":"com.example.*"})"},
        {SigningIdMatch::exact(""), R"({"type":"exact","value":""})"},
        {SigningIdMatch::exact(" Com.Example "), R"({"type":"exact","value":" Com.Example "})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::encode(c.match), c.json);
        expectRoundTrip(c.match);
    }
}

TEST(SigningIdMatchTests, EqualityNeedsTheSameCaseAndText) {
    EXPECT_NE(SigningIdMatch::exact("a.b"), SigningIdMatch::pattern("a.b"));
    EXPECT_NE(SigningIdMatch::exact("a.b"), SigningIdMatch::exact("A.b"));
    // Hashing agrees with equality: the set finds an equal exact match but not a pattern with the
    // same text.
    const std::unordered_set<SigningIdMatch> set{SigningIdMatch::exact("a.b")};
    EXPECT_TRUE(set.contains(SigningIdMatch::exact("a.b")));
    EXPECT_FALSE(set.contains(SigningIdMatch::pattern("a.b")));
}

TEST(SigningIdMatchTests, DecodingFailures) {
    using Kind = DecodingError::Kind;
    // The type text is case-sensitive, so Exact is unknown. A missing key is reported with an
    // empty coding path, while a value of the wrong type names its own key.
    pellmark::testing::expectDecodingFailures<SigningIdMatch>({
        {R"({"type":"prefix","value":"a"})", Kind::dataCorrupted, {"type"}, "Unknown SigningIdMatch type: prefix"},
        {R"({"type":"Exact","value":"a"})", Kind::dataCorrupted, {"type"}, "Unknown SigningIdMatch type: Exact"},
        {R"({"value":"a"})", Kind::keyNotFound, {}, "No value associated with key \"type\"."},
        {R"({"type":"pattern"})", Kind::keyNotFound, {}, "No value associated with key \"value\"."},
        {R"({"type":"exact","value":1})", Kind::typeMismatch, {"value"},
         "Expected to decode String but found Int instead."},
        {R"({"type":true,"value":"a"})", Kind::typeMismatch, {"type"},
         "Expected to decode String but found Bool instead."},
    });
}
