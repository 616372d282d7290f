/*
 * Checks PathPattern's three cases, any, glob and regex, through their JSON objects, their plain
 * text forms and a JSON round trip. It also checks that equality and hashing need both the same
 * case and the same text, and how malformed JSON is rejected.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "support/CodingTestSupport.hpp"
#include "core/model/PathPattern.hpp"

using namespace pellmark;
using pellmark::testing::expectRoundTrip;

TEST(PathPatternTests, EncodedForms) {
    const struct { PathPattern pattern; const char* json; const char* stringValue; } cases[] = {
        {PathPattern::any(), R"({"type":"any"})", "*"},
        {PathPattern::glob("~/.ssh/**"), R"({"type":"glob","pattern":"~/.ssh/**"})", "~/.ssh/**"},
        {PathPattern::regex("^/etc/.*$"), R"({"type":"regex","pattern":"^/etc/.*$"})", "^/etc/.*$"},
        {PathPattern::glob(""), R"({"type":"glob","pattern":""})", ""},
        {PathPattern::glob(" spaced "), R"({"type":"glob","pattern":" spaced "})", " spaced "},
    };
    // Glob and regex texts are kept as written, even when empty or padded, and the any case has
    // "*" as its text.
    for (const auto& c : cases) {
        EXPECT_EQ(json::encode(c.pattern), c.json);
        EXPECT_EQ(c.pattern.stringValue(), c.stringValue);
        expectRoundTrip(c.pattern);
    }
    // A pattern key on the any case is ignored when decoding.
    EXPECT_EQ(json::decode<PathPattern>(R"({"type":"any","pattern":"/ignored"})"), PathPattern::any());
}

TEST(PathPatternTests, EqualityNeedsTheSameCaseAndText) {
    EXPECT_NE(PathPattern::glob("/a"), PathPattern::regex("/a"));
    // glob("*") shares the text form of any but is a different value, so the text form alone
    // cannot tell which pattern it came from.
    EXPECT_NE(PathPattern::glob("*"), PathPattern::any());
    EXPECT_EQ(PathPattern::glob("*").stringValue(), PathPattern::any().stringValue());
    // A default-constructed pattern is the any case.
    EXPECT_EQ(PathPattern(), PathPattern::any());
    const std::unordered_set<PathPattern> set{PathPattern::glob("/a"), PathPattern::any()};
    EXPECT_TRUE(set.contains(PathPattern::glob("/a")));
    EXPECT_FALSE(set.contains(PathPattern::regex("/a")));
    EXPECT_FALSE(set.contains(PathPattern::glob("*")));
}

TEST(PathPatternTests, DecodingFailures) {
    using Kind = DecodingError::Kind;
    // Type names are case sensitive, and a null pattern is reported as a missing value, not as a
    // type mismatch.
    pellmark::testing::expectDecodingFailures<PathPattern>({
        {R"({"type":"wildcard","pattern":"*"})", Kind::dataCorrupted, {"type"}, "Unknown PathPattern type: wildcard"},
        {R"({"type":"Glob","pattern":"*"})", Kind::dataCorrupted, {"type"}, "Unknown PathPattern type: Glob"},
        {R"({"pattern":"*"})", Kind::keyNotFound, {}, "No value associated with key \"type\"."},
        {R"({"type":"glob"})", Kind::keyNotFound, {}, "No value associated with key \"pattern\"."},
        {R"({"type":"regex","pattern":null})", Kind::valueNotFound, {"pattern"},
         "Expected a value for key \"pattern\" but found null instead."},
        {R"({"type":"glob","pattern":7})", Kind::typeMismatch, {"pattern"},
         "Expected to decode String but found Int instead."},
    });
}
