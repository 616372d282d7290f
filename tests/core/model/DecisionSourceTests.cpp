/*
 * Checks the JSON and case-name forms of DecisionSource. Its rule and globalRule cases carry a
 * rule identifier; the other four cases carry nothing. Each value encodes as an object with one
 * key naming its case, with a nested object as payload. Decoding ignores extra keys that name no
 * case but rejects zero or several case keys. Equality and hashing must tell cases apart even when
 * their identifiers match.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "support/CodingTestSupport.hpp"
#include "core/model/DecisionSource.hpp"

using namespace pellmark;
using pellmark::testing::expectRoundTrip;

namespace {

const UUID ruleId = *UUID::fromString("0F8FAD5B-D9CB-469F-A165-70867728950E");

} // namespace

TEST(DecisionSourceTests, OneKeyFormOfEveryCase) {
    // Cases without a value still write an empty object, and identifiers are written in upper
    // case.
    const struct { DecisionSource source; const char* json; } cases[] = {
        {DecisionSource::rule(ruleId), R"({"rule":{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"}})"},
        {DecisionSource::globalRule(ruleId), R"({"globalRule":{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"}})"},
        {DecisionSource::categoryDefault(), R"({"categoryDefault":{}})"},
        {DecisionSource::failOpen(), R"({"failOpen":{}})"},
        {DecisionSource::protectionPaused(), R"({"protectionPaused":{}})"},
        {DecisionSource::tamperGuard(), R"({"tamperGuard":{}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::encode(c.source), c.json);
        EXPECT_EQ(json::decode<DecisionSource>(c.json), c.source) << c.json;
        expectRoundTrip(c.source);
        // caseName and kindFromCaseName must invert each other for every kind in the table.
        const std::string_view name = DecisionSource::caseName(c.source.kind());
        EXPECT_EQ(DecisionSource::kindFromCaseName(name), c.source.kind());
    }
}

TEST(DecisionSourceTests, RuleIdsAndEquality) {
    EXPECT_EQ(DecisionSource::globalRule(ruleId).ruleId(), ruleId);
    EXPECT_EQ(DecisionSource::rule(ruleId).ruleId(), ruleId);
    // Only the two rule cases report an identifier.
    EXPECT_EQ(DecisionSource::tamperGuard().ruleId(), std::nullopt);
    EXPECT_NE(DecisionSource::rule(ruleId), DecisionSource::globalRule(ruleId));
    EXPECT_NE(DecisionSource::rule(ruleId), DecisionSource::rule(UUID::random()));
    // The set shows that hashing separates rule from globalRule for the same identifier, and
    // separates the no-value cases from each other.
    const std::unordered_set<DecisionSource> set{DecisionSource::rule(ruleId), DecisionSource::failOpen()};
    EXPECT_TRUE(set.contains(DecisionSource::rule(ruleId)));
    EXPECT_FALSE(set.contains(DecisionSource::globalRule(ruleId)));
    EXPECT_FALSE(set.contains(DecisionSource::categoryDefault()));
}

TEST(DecisionSourceTests, CaseNameParseIsExact) {
    EXPECT_EQ(DecisionSource::kindFromCaseName("tamperGuard"), DecisionSource::Kind::tamperGuard);
    // Parsing is exact: there is no trimming and no case folding, and other spellings of the same
    // word are rejected.
    for (const char* text : {"", "Rule", "global_rule", "failopen", " rule", "rule "}) {
        EXPECT_FALSE(DecisionSource::kindFromCaseName(text)) << text;
    }
}

TEST(DecisionSourceTests, Decoding) {
    // Keys that name no case are not counted; lower-case ids are read.
    EXPECT_EQ(json::decode<DecisionSource>(R"({"failOpen":{},"note":"x"})"), DecisionSource::failOpen());
    EXPECT_EQ(json::decode<DecisionSource>(R"({"rule":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","x":1}})"),
              DecisionSource::rule(ruleId));
    // A payload key on a case without a value is ignored rather than rejected.
    EXPECT_EQ(json::decode<DecisionSource>(R"({"categoryDefault":{"id":"ignored"}})"),
              DecisionSource::categoryDefault());

    using Kind = DecodingError::Kind;
    const std::string invalidKeys = "Invalid number of keys found, expected one.";
    // Each row gives the input, the error kind, the coding path and the message. A missing id is
    // reported at the case key and a malformed id at the id key itself. A payload that is not an
    // object is reported at the case key.
    pellmark::testing::expectDecodingFailures<DecisionSource>({
        {R"({})", Kind::typeMismatch, {}, invalidKeys},
        {R"({"categoryDefault":{},"failOpen":{}})", Kind::typeMismatch, {}, invalidKeys},
        {R"({"other":{}})", Kind::typeMismatch, {}, invalidKeys},
        {R"({"globalRule":{}})", Kind::keyNotFound, {"globalRule"}, "No value associated with key \"id\"."},
        {R"({"rule":{"id":"not-a-uuid"}})", Kind::dataCorrupted, {"rule", "id"},
         "Attempted to decode UUID from invalid UUID string."},
        {R"({"failOpen":"yes"})", Kind::typeMismatch, {"failOpen"},
         "Expected to decode Dictionary but found String instead."},
        {R"({"failOpen":1})", Kind::typeMismatch, {"failOpen"}, "Expected to decode Dictionary but found Int instead."},
        {R"({"failOpen":null})", Kind::typeMismatch, {"failOpen"},
         "Expected to decode Dictionary but found Null instead."},
    });
}
