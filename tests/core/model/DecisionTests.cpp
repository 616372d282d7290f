/*
 * Checks the four Decision values: allow, deny, and deferred with an immediate action of allow or
 * deny. One table fixes each value's text form, flags, display texts, outcome predicates and JSON,
 * then parses the text back and round-trips the JSON. Further tests cover strict text parsing,
 * hashing and equality, and JSON decoding failures.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "support/CodingTestSupport.hpp"
#include "core/model/Decision.hpp"
#include "support/DecisionSamples.hpp"

using namespace pellmark;
using pellmark::testing::decodingFailure;
using pellmark::testing::expectRoundTrip;

namespace {

using pellmark::testing::deferredAllow;
using pellmark::testing::deferredDeny;

} // namespace

// For deferred values the outcome predicates and flags follow the immediate action. So
// deferred:deny counts as both denied and deferred, and its badge reads "Blocked" while its
// display name is "Pending".
TEST(DecisionTests, PropertiesOfTheFourValues) {
    const struct {
        Decision decision;
        const char* stringValue;
        std::uint32_t flags;
        const char* displayName;
        const char* badge;
        const char* verb;
        bool allowed, denied, deferred;
        const char* json;
    } cases[] = {
        {Decision::allow(), "allow", 0xFFFFFFFF, "Allowed", "Allowed", "Allow", true, false, false,
         R"({"type":"allow"})"},
        {Decision::deny(), "deny", 0, "Blocked", "Blocked", "Block", false, true, false, R"({"type":"deny"})"},
        {deferredAllow, "deferred:allow", 0xFFFFFFFF, "Pending", "Pending", "Ask", true, false, true,
         R"({"type":"deferred","immediateAction":"allow"})"},
        {deferredDeny, "deferred:deny", 0, "Pending", "Blocked", "Ask", false, true, true,
         R"({"type":"deferred","immediateAction":"deny"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stringValue);
        EXPECT_EQ(c.decision.stringValue(), c.stringValue);
        EXPECT_EQ(Decision::fromStringValue(c.stringValue), c.decision);
        EXPECT_EQ(c.decision.flags(), c.flags);
        EXPECT_EQ(c.decision.displayName(), c.displayName);
        EXPECT_EQ(c.decision.activityBadgeDisplayName(), c.badge);
        EXPECT_EQ(c.decision.actionVerb(), c.verb);
        EXPECT_EQ(c.decision.isAllowedOutcome(), c.allowed);
        EXPECT_EQ(c.decision.isDeniedOutcome(), c.denied);
        EXPECT_EQ(c.decision.isDeferredOutcome(), c.deferred);
        EXPECT_EQ(json::encode(c.decision), c.json);
        expectRoundTrip(c.decision);
    }
}

TEST(DecisionTests, TextFormAcceptsOnlyTheFourTextsExactly) {
    // The rejected texts include case changes, padding, a bare or empty deferred suffix, a padded
    // suffix and a doubled prefix.
    for (const char* text : {"", "Allow", "DENY", " allow", "allow ", "deferred", "deferred:", "deferred:Allow",
                             "deferred: deny", "deferred:allow ", "Deferred:allow", "deferred:deferred:allow"}) {
        EXPECT_FALSE(Decision::fromStringValue(text)) << '"' << text << '"';
    }
}

TEST(DecisionTests, FourDistinctValuesInSetsAndEquality) {
    // A freshly built deferred allow is found in a set holding the sample, while plain allow and
    // deferred deny are not.
    const std::unordered_set<Decision> set{deferredAllow};
    EXPECT_TRUE(set.contains(Decision::deferred(ImmediateAction::allow)));
    EXPECT_FALSE(set.contains(Decision::allow()));
    EXPECT_FALSE(set.contains(deferredDeny));
    EXPECT_NE(Decision::allow(), deferredAllow);
    EXPECT_NE(Decision::deny(), deferredDeny);
    // Only deferred values report an immediate action.
    EXPECT_EQ(Decision::allow().immediateAction(), std::nullopt);
    EXPECT_EQ(deferredDeny.immediateAction(), ImmediateAction::deny);
}

TEST(DecisionTests, Decoding) {
    // An immediateAction on a type other than deferred is ignored, and neither key order nor extra
    // keys matter.
    EXPECT_EQ(json::decode<Decision>(R"({"type":"allow","immediateAction":"deny"})"), Decision::allow());
    EXPECT_EQ(json::decode<Decision>(R"({"immediateAction":"deny","type":"deferred","x":1})"), deferredDeny);
    using Kind = DecodingError::Kind;
    // Type names are case sensitive. A deferred value without immediateAction fails with an empty
    // path, while an unknown immediate action is reported at its own key.
    pellmark::testing::expectDecodingFailures<Decision>({
        {R"({"type":"block"})", Kind::dataCorrupted, {"type"}, "Unknown decision type: block"},
        {R"({"type":"Allow"})", Kind::dataCorrupted, {"type"}, "Unknown decision type: Allow"},
        {R"({"type":"deferred"})", Kind::keyNotFound, {}, "No value associated with key \"immediateAction\"."},
        {R"({"immediateAction":"allow"})", Kind::keyNotFound, {}, "No value associated with key \"type\"."},
        {R"({"type":"deferred","immediateAction":"later"})", Kind::dataCorrupted, {"immediateAction"},
         "Cannot initialize ImmediateAction from invalid String value later"},
        {R"({"type":3})", Kind::typeMismatch, {"type"}, "Expected to decode String but found Int instead."},
        {R"("allow")", Kind::typeMismatch, {}, "Expected to decode Dictionary but found String instead."},
    });
}
