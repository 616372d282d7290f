/*
 * Tests the Rule model: building a rule from an editing identity, deriving that identity back, the
 * tier and global flag that identity fields imply, the JSON form, and equality. Rule::fromIdentity
 * turns one tier and text into one identity field, and Rule::deriveIdentity goes the other way,
 * but the trip loses detail in places that several cases pin down. The encoding tests check key
 * order, optional keys, exact date round trips and the error each bad or missing key reports.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/CodingTestSupport.hpp"
#include "core/model/RuleFixtures.hpp"

using namespace pellmark;
using pellmark::testing::expectRoundTrip;
using pellmark::testing::makeRule;

namespace {

// Every rule gets the same target, operation, action and dates, so cases differ only in what the
// tier and text produce.
Rule ruleFromIdentity(IdentityTier tier, const std::string& value) {
    return Rule::fromIdentity(UUID::random(), tier, value, PathPattern::glob("~/.aws/**"), FileOperation::read,
                              Decision::deny(), RuleSource::user, SigningCategory::any, RuleAlertMode::none,
                              Date::fromReference(1), Date::fromReference(2));
}

struct IdentityFields {
    std::optional<std::string> teamId;
    std::optional<SigningIdMatch> signingIdMatch;
    std::optional<Bytes> certificateHash;
    PathPattern processPattern;
};

// fromIdentity never sets a cdhash or binary-hash match in these cases, so their absence is
// checked here for each one rather than returned.
IdentityFields identityFields(const Rule& rule) {
    EXPECT_FALSE(rule.matchCdhash);
    EXPECT_FALSE(rule.matchBinaryHash);
    return {rule.matchTeamId, rule.signingIdMatch, rule.matchCertificateHash, rule.processPattern};
}

} // namespace

TEST(RuleTests, FromIdentityFillsExactlyOneIdentityField) {
    using T = IdentityTier;
    const struct { T tier; std::string value; std::optional<std::string> teamId; std::optional<SigningIdMatch> signing;
                   std::optional<Bytes> cert; PathPattern process; } cases[] = {
        {T::teamID, "AB12CD34EF", "AB12CD34EF", {}, {}, PathPattern::any()},
        {T::teamID, "", "", {}, {}, PathPattern::any()},
        {T::signingID, "com.example.*", {}, SigningIdMatch::exact("com.example.*"), {}, PathPattern::any()},
        {T::certificateHash, "0AfF", {}, {}, Bytes{0x0A, 0xFF}, PathPattern::any()},
        {T::path, "*", {}, {}, {}, PathPattern::any()},
        {T::path, "", {}, {}, {}, PathPattern::glob("")},
        {T::path, "/usr/bin/ssh", {}, {}, {}, PathPattern::glob("/usr/bin/ssh")},
        {T::path, "/opt/Tool.APP", {}, {}, {}, PathPattern::glob("/opt/Tool.APP/**")},
        {T::path, "/opt/Tool.app/", {}, {}, {}, PathPattern::glob("/opt/Tool.app/")},
        {T::path, " /opt/x ", {}, {}, {}, PathPattern::glob(" /opt/x ")},
    };
    for (const auto& c : cases) {
        // Tags every assertion in the loop body with the tier's raw text and the input value.
        SCOPED_TRACE(std::string(rawValue(c.tier)) + " " + c.value);
        const Rule rule = ruleFromIdentity(c.tier, c.value);
        const IdentityFields fields = identityFields(rule);
        EXPECT_EQ(fields.teamId, c.teamId);
        EXPECT_EQ(fields.signingIdMatch, c.signing);
        EXPECT_EQ(fields.certificateHash, c.cert);
        EXPECT_EQ(fields.processPattern, c.process);
        EXPECT_EQ(rule.targetPattern, PathPattern::glob("~/.aws/**"));
        EXPECT_EQ(rule.operation, FileOperation::read);
        EXPECT_EQ(rule.action, Decision::deny());
    }
}

// A certificate-hash identity that does not read as hexadecimal used to give
// a rule without any identity: a rule for every process. It must name no
// process instead, and stay so through every conversion of its identity.
TEST(RuleTests, UnreadableCertificateHashNeverWidensToEveryProcess) {
    // The inputs cover empty, odd-length, non-hex, prefixed and spaced text.
    for (const char* value : {"", "abc", "zz", "0x12", "ab cd", "not a hash"}) {
        SCOPED_TRACE(value);
        const Rule rule = ruleFromIdentity(IdentityTier::certificateHash, value);
        EXPECT_FALSE(rule.isGlobal());
        EXPECT_EQ(rule.matchTier(), 5);
        // No certificate hashes to nothing, so the rule matches no process.
        EXPECT_EQ(rule.matchCertificateHash, Bytes{});
        EXPECT_TRUE(rule.processPattern.isAny());

        // Deriving gives an empty certificate-hash text, and building from it again yields the
        // same empty hash.
        const EditingIdentity derived = rule.deriveIdentity();
        EXPECT_EQ(derived, (EditingIdentity{IdentityTier::certificateHash, ""}));
        const Rule again = ruleFromIdentity(derived.tier, derived.value);
        EXPECT_FALSE(again.isGlobal());
        EXPECT_EQ(again.matchCertificateHash, Bytes{});
        expectRoundTrip(rule);
    }
}

// deriveIdentity checks the signing id first, then a non-empty team, then the certificate hash as
// lower-case hex. Otherwise it falls back to the path tier with the process pattern's text, or "*"
// for any, so a cdhash or binary-hash match does not appear in the editing identity.
TEST(RuleTests, DeriveIdentity) {
    using T = IdentityTier;
    const struct { const char* name; std::function<void(Rule&)> change; EditingIdentity expected; } cases[] = {
        {"exact signing id", [](Rule& r) { r.signingIdMatch = SigningIdMatch::exact("com.a"); }, {T::signingID, "com.a"}},
        {"pattern signing id", [](Rule& r) { r.signingIdMatch = SigningIdMatch::pattern("com.*"); }, {T::signingID, "com.*"}},
        {"signing id before team",
         [](Rule& r) { r.matchTeamId = "TEAM"; r.signingIdMatch = SigningIdMatch::exact("com.a"); },
         {T::signingID, "com.a"}},
        {"team", [](Rule& r) { r.matchTeamId = "AB12CD34EF"; }, {T::teamID, "AB12CD34EF"}},
        {"empty team falls through", [](Rule& r) { r.matchTeamId = ""; r.matchCertificateHash = Bytes{0xAB}; },
         {T::certificateHash, "ab"}},
        {"certificate hash", [](Rule& r) { r.matchCertificateHash = Bytes{0x00, 0xAB, 0x10}; },
         {T::certificateHash, "00ab10"}},
        {"only cdhash", [](Rule& r) { r.matchCdhash = Bytes{1}; }, {T::path, "*"}},
        {"only binary hash", [](Rule& r) { r.matchBinaryHash = Bytes{1}; }, {T::path, "*"}},
        {"glob process", [](Rule& r) { r.processPattern = PathPattern::glob("/usr/bin/*"); }, {T::path, "/usr/bin/*"}},
        {"regex process", [](Rule& r) { r.processPattern = PathPattern::regex("^/opt/.*$"); }, {T::path, "^/opt/.*$"}},
        {"nothing", [](Rule&) {}, {T::path, "*"}},
    };
    for (const auto& c : cases) {
        Rule rule = makeRule();
        c.change(rule);
        EXPECT_EQ(rule.deriveIdentity(), c.expected) << c.name;
    }
    // Through the editing identity a pattern becomes an exact match and a
    // regular expression a glob of the same text.
    Rule patterned = makeRule();
    // Only tier and text pass through EditingIdentity, so nothing records that the signing id was
    // a pattern.
    patterned.signingIdMatch = SigningIdMatch::pattern("com.*");
    const EditingIdentity identity = patterned.deriveIdentity();
    EXPECT_EQ(ruleFromIdentity(identity.tier, identity.value).signingIdMatch, SigningIdMatch::exact("com.*"));
    EXPECT_EQ(ruleFromIdentity(T::path, "^/opt/.*$").processPattern, PathPattern::glob("^/opt/.*$"));
    // Upper-case hexadecimal comes back in lower case.
    EXPECT_EQ(ruleFromIdentity(T::certificateHash, "ABCDEF").deriveIdentity(),
              (EditingIdentity{T::certificateHash, "abcdef"}));
}

// Tiers follow the first present field: cdhash 1, binary hash 2, signing id 3, team 4, certificate
// hash 5, process pattern 6, and 0 for none. A rule with no identity is global, and so is one
// whose only identity is an empty team id. An empty cdhash or certificate hash alone does not make
// a rule global.
TEST(RuleTests, MatchTierAndIsGlobal) {
    const struct { const char* name; std::function<void(Rule&)> change; int tier; bool global; } cases[] = {
        {"nothing", [](Rule&) {}, 0, true},
        {"cdhash", [](Rule& r) { r.matchCdhash = Bytes{1}; r.matchTeamId = "T"; }, 1, false},
        {"empty cdhash", [](Rule& r) { r.matchCdhash = Bytes{}; }, 1, false},
        {"binary hash", [](Rule& r) { r.matchBinaryHash = Bytes{1}; }, 2, false},
        {"signing id", [](Rule& r) { r.signingIdMatch = SigningIdMatch::exact(""); }, 3, false},
        {"team", [](Rule& r) { r.matchTeamId = "T"; r.matchCertificateHash = Bytes{1}; }, 4, false},
        {"empty team", [](Rule& r) { r.matchTeamId = ""; }, 4, true},
        {"certificate hash", [](Rule& r) { r.matchCertificateHash = Bytes{1}; }, 5, false},
        {"empty certificate hash", [](Rule& r) { r.matchCertificateHash = Bytes{}; }, 5, false},
        {"process glob", [](Rule& r) { r.processPattern = PathPattern::glob(""); }, 6, false},
        {"process regex", [](Rule& r) { r.processPattern = PathPattern::regex(".*"); }, 6, false},
    };
    for (const auto& c : cases) {
        Rule rule = makeRule();
        c.change(rule);
        EXPECT_EQ(rule.matchTier(), c.tier) << c.name;
        EXPECT_EQ(rule.isGlobal(), c.global) << c.name;
    }
}

// Keys come in a fixed order, and byte fields are written as Base64, "AQ==" for the single byte
// 0x01. Enums are raw texts, patterns and decisions are tagged objects, and dates are plain second
// counts.
TEST(RuleTests, EncodedForm) {
    Rule full = makeRule();
    full.matchCdhash = Bytes{0x01};
    full.matchBinaryHash = Bytes{0x02};
    full.signingIdMatch = SigningIdMatch::pattern("com.example.*");
    full.matchTeamId = "AB12CD34EF";
    full.matchCertificateHash = Bytes{0xFF};
    full.processPattern = PathPattern::regex("^/opt/");
    full.operation = FileOperation::write;
    full.action = Decision::deferred(ImmediateAction::deny);
    full.source = RuleSource::pack;
    full.signingCategory = SigningCategory::unsigned_;
    full.alertMode = RuleAlertMode::notify;
    EXPECT_EQ(json::encode(full),
              R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964FF","matchCdhash":"AQ==","matchBinaryHash":"Ag==",)"
              R"("signingIdMatch":{"type":"pattern","value":"com.example.*"},"matchTeamId":"AB12CD34EF",)"
              R"("matchCertificateHash":"/w==","processPattern":{"type":"regex","pattern":"^/opt/"},)"
              R"("targetPattern":{"type":"glob","pattern":"~/.ssh/**"},"operation":"write",)"
              R"("action":{"type":"deferred","immediateAction":"deny"},"source":"pack",)"
              R"("signingCategory":"unsigned","alertMode":"notify","createdAt":700000000.25,"updatedAt":700000100.5})");
    expectRoundTrip(full);

    // Without identity fields: exactly ten keys, "alertMode" written for `none` too.
    const Value minimal = encodeValue(makeRule());
    // The fixture has no identity fields, so all five optional match keys are left out, while
    // processPattern is written even though it holds the any pattern.
    std::vector<std::string> keys;
    for (const auto& [key, value] : *minimal.asDictionary()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "processPattern", "targetPattern", "operation", "action", "source",
                                              "signingCategory", "alertMode", "createdAt", "updatedAt"}));
    expectRoundTrip(makeRule());
}

TEST(RuleTests, DatesSurviveExactly) {
    // The values include negative, tiny and very large times. updatedAt is the next representable
    // double above createdAt, so encoding must keep every bit of both for the round trip to pass.
    for (const double seconds : {0.0, -978307200.123456789, 726012345.678901234, 1e-9, 123456789012.5}) {
        Rule rule = makeRule();
        rule.createdAt = Date::fromReference(seconds);
        rule.updatedAt = Date::fromReference(std::nextafter(seconds, 1e300));
        expectRoundTrip(rule);
    }
}

// base mirrors the fixture but with a lower-case id and no alertMode, and it still decodes equal
// to makeRule(), so letter case in the UUID does not matter.
TEST(RuleTests, Decoding) {
    const std::string base = R"({"id":"6f9619ff-8b86-4011-b42d-00c04fc964ff","processPattern":{"type":"any"},)"
                             R"("targetPattern":{"type":"glob","pattern":"~/.ssh/**"},"operation":"any",)"
                             R"("action":{"type":"allow"},"source":"user","signingCategory":"any",)"
                             R"("createdAt":700000000.25,"updatedAt":700000100.5})";
    using pellmark::testing::valueDecodingFailure;
    using pellmark::testing::withKey;
    using pellmark::testing::withoutKey;
    // A missing or null alert mode reads as `none`; optional fields may be null; unknown keys are ignored.
    EXPECT_EQ(json::decode<Rule>(base), makeRule());
    Value lenient = withKey(base, "alertMode", Value());
    lenient.asDictionary()->set("matchTeamId", Value());
    lenient.asDictionary()->set("extra", Array{1});
    EXPECT_EQ(decodeValue<Rule>(lenient), makeRule());

    // Every key but alertMode is required, and its absence must report keyNotFound with the key's
    // name.
    for (const char* key : {"id", "processPattern", "targetPattern", "operation", "action", "source",
                            "signingCategory", "createdAt", "updatedAt"}) {
        const DecodingError error = valueDecodingFailure<Rule>(withoutKey(base, key));
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound) << key;
        EXPECT_EQ(error.what(), "No value associated with key \"" + std::string(key) + "\".");
    }

    // For nested values the coding path runs down to the inner key that failed, such as
    // processPattern then type, and a wrong JSON type reports the expected and the found type.
    const struct { const char* key; Value value; CodingPath path; const char* description; } bad[] = {
        {"alertMode", "loud", {"alertMode"}, "Cannot initialize RuleAlertMode from invalid String value loud"},
        {"processPattern", json::read(R"({"type":"path"})"), {"processPattern", "type"},
         "Unknown PathPattern type: path"},
        {"action", json::read(R"({"type":"maybe"})"), {"action", "type"}, "Unknown decision type: maybe"},
        {"signingIdMatch", json::read(R"({"type":"glob","value":"a"})"), {"signingIdMatch", "type"},
         "Unknown SigningIdMatch type: glob"},
        {"operation", "Read", {"operation"}, "Cannot initialize FileOperation from invalid String value Read"},
        {"source", "admin", {"source"}, "Cannot initialize RuleSource from invalid String value admin"},
        {"id", "6f9619ff", {"id"}, "Attempted to decode UUID from invalid UUID string."},
        {"createdAt", "yesterday", {"createdAt"}, "Expected to decode Date but found String instead."},
        {"matchCdhash", 12, {"matchCdhash"}, "Expected to decode Data but found Int instead."},
        {"matchTeamId", true, {"matchTeamId"}, "Expected to decode String but found Bool instead."},
    };
    for (const auto& c : bad) {
        const DecodingError error = valueDecodingFailure<Rule>(withKey(base, c.key, c.value));
        EXPECT_EQ(error.codingPath(), c.path) << c.key;
        EXPECT_EQ(error.what(), std::string(c.description)) << c.key;
    }
}

TEST(RuleTests, EqualityComparesEveryField) {
    // Each change alters one field only, often by presence alone, by pattern kind with the same
    // text, or by a microsecond in a date, so equality must compare every field in full.
    const std::function<void(Rule&)> changes[] = {
        [](Rule& r) { r.id = UUID::random(); },
        [](Rule& r) { r.matchCdhash = Bytes{}; },
        [](Rule& r) { r.matchBinaryHash = Bytes{}; },
        [](Rule& r) { r.signingIdMatch = SigningIdMatch::exact(""); },
        [](Rule& r) { r.matchTeamId = ""; },
        [](Rule& r) { r.matchCertificateHash = Bytes{}; },
        [](Rule& r) { r.processPattern = PathPattern::glob("*"); },
        [](Rule& r) { r.targetPattern = PathPattern::regex("~/.ssh/**"); },
        [](Rule& r) { r.operation = FileOperation::read; },
        [](Rule& r) { r.action = Decision::deferred(ImmediateAction::allow); },
        [](Rule& r) { r.source = RuleSource::mdm; },
        [](Rule& r) { r.signingCategory = SigningCategory::untrusted; },
        [](Rule& r) { r.alertMode = RuleAlertMode::notify; },
        [](Rule& r) { r.createdAt = r.createdAt.addingTimeInterval(1e-6); },
        [](Rule& r) { r.updatedAt = r.updatedAt.addingTimeInterval(-1e-6); },
    };
    // Each change goes onto a fresh fixture, and the encoded rule is printed on failure to show
    // which change went unnoticed.
    for (const auto& change : changes) {
        Rule rule = makeRule();
        change(rule);
        EXPECT_NE(rule, makeRule()) << json::encode(rule);
    }
}
