/*
 * Checks PathRule, which pairs a target path pattern and a file operation with an identity tier
 * and value, an action and an optional profile. The tests cover its specificity score and the sort
 * order it gives, and which fields count for duplicates. They also cover conversion to and from
 * the general Rule type, its JSON form, and the one-key JSON form of AddRuleResult. One helper
 * builds a fixed profile-scoped rule; the other copies it with a new target, operation and
 * profile.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/CodingTestSupport.hpp"
#include "core/model/AddRuleResult.hpp"
#include "core/model/PathRule.hpp"
#include "core/model/RuleFixtures.hpp"

using namespace pellmark;
using pellmark::testing::expectRoundTrip;
using pellmark::testing::makeRule;

namespace {

// The profile that every profile-scoped rule in these tests belongs to.
const UUID profile = *UUID::fromString("A0000000-0000-4000-8000-00000000000A");

PathRule makePathRule() {
    return PathRule{.id = *UUID::fromString("00000000-0000-4000-8000-000000000001"),
                    .profileID = profile,
                    .targetPattern = PathPattern::glob("~/.ssh/**"),
                    .operation = FileOperation::read,
                    .action = Decision::deny(),
                    .source = RuleSource::user,
                    .signingCategory = SigningCategory::any,
                    .identityTier = IdentityTier::teamID,
                    .identityValue = "AB12CD34EF",
                    .alertMode = RuleAlertMode::notify,
                    .createdAt = Date::fromReference(700000000.5),
                    .updatedAt = Date::fromReference(700000001.25)};
}

// Replaces only the fields that drive specificity; passing nullopt gives a global rule.
PathRule withTarget(PathPattern target, FileOperation operation, std::optional<UUID> profileID) {
    PathRule rule = makePathRule();
    rule.targetPattern = std::move(target);
    rule.operation = operation;
    rule.profileID = profileID;
    return rule;
}

} // namespace

TEST(PathRuleTests, SpecificityScores) {
    const auto glob = PathPattern::glob;
    const struct {
        PathRule rule;
        int score;
    } cases[] = {
        {withTarget(glob("/home/ana/.ssh/id_rsa"), FileOperation::read, profile), 160},
        {withTarget(glob("/**"), FileOperation::any, std::nullopt), 20},
        {withTarget(glob("**"), FileOperation::any, std::nullopt), 0},
        {withTarget(glob("*"), FileOperation::any, std::nullopt), 0},
        {withTarget(glob(" \t*\xC2\xA0"), FileOperation::any, std::nullopt), 0},
        {withTarget(glob("   "), FileOperation::any, std::nullopt), 0},
        {withTarget(glob("/home/ana/.aws/*"), FileOperation::any, std::nullopt), 30},
        {withTarget(glob("/home/ana/.aws/* "), FileOperation::any, std::nullopt), 30},
        {withTarget(glob("/home/*/id_*"), FileOperation::write, std::nullopt), 25},
        {withTarget(glob("/home/ana/id_[rd]sa?"), FileOperation::any, std::nullopt), 50},
        // A line break is no blank, so the text does not end in "/*".
        {withTarget(glob("/etc/*\n"), FileOperation::any, std::nullopt), 15},
        {withTarget(PathPattern::regex("^/home/[^/]+/\\.ssh/id_rsa$"), FileOperation::any, std::nullopt), 15},
        {withTarget(PathPattern::regex(""), FileOperation::any, profile), 115},
        {withTarget(PathPattern::any(), FileOperation::write, profile), 110},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rule.specificityScore(), c.score) << c.rule.targetPattern.stringValue();
        // The total must equal the sum of the path, operation and scope parts.
        EXPECT_EQ(c.rule.specificityScore(), c.rule.pathSpecificityScore() + c.rule.operationSpecificityScore() +
                                                 c.rule.scopeSpecificityScore());
    }
}

TEST(PathRuleTests, SortsMostSpecificThenOldestFirst) {
    // globalOld has an exact path but no profile, and profileNew and profileOld share a broad
    // profile-scoped target. profileTwin differs from profileOld only in its identity value.
    PathRule globalOld = withTarget(PathPattern::glob("/etc/passwd"), FileOperation::read, std::nullopt);
    globalOld.createdAt = Date::fromReference(1);
    PathRule profileNew = withTarget(PathPattern::glob("/**"), FileOperation::any, profile);
    profileNew.createdAt = Date::fromReference(9);
    PathRule profileOld = profileNew;
    profileOld.createdAt = Date::fromReference(5);
    PathRule profileTwin = profileOld;
    profileTwin.identityValue = "other";

    std::vector rules{globalOld, profileNew, profileOld};
    std::sort(rules.begin(), rules.end());
    // Both profile rules sort ahead of the global one despite its exact path. Between the two
    // equal profile rules, the earlier createdAt comes first.
    EXPECT_EQ(rules, (std::vector{profileOld, profileNew, globalOld}));

    EXPECT_TRUE(profileOld < profileNew);
    EXPECT_TRUE(profileNew > profileOld);
    // Ordering ignores the identity value, so profileTwin ties with profileOld both ways while
    // equality still tells them apart.
    EXPECT_TRUE(profileOld <= profileTwin && profileOld >= profileTwin);
    EXPECT_FALSE(profileOld < profileTwin || profileTwin < profileOld);
    EXPECT_NE(profileOld, profileTwin);
}

TEST(PathRuleTests, DuplicatesIgnoreIdSourceAlertModeAndDates) {
    const PathRule rule = makePathRule();
    PathRule copy = rule;
    copy.id = UUID::random();
    copy.source = RuleSource::pack;
    copy.alertMode = RuleAlertMode::none;
    copy.createdAt = copy.updatedAt = Date::fromReference(0);
    EXPECT_TRUE(rule.isDuplicate(copy));

    // Each change alone breaks duplication: removing or replacing the profile, another tier, an
    // identity value differing only in case, the same text as a regex, a deferred action, another
    // operation, or another signing category.
    const std::vector<std::function<void(PathRule&)>> changes{
        [](PathRule& r) { r.profileID.reset(); },
        [](PathRule& r) { r.profileID = UUID::random(); },
        [](PathRule& r) { r.identityTier = IdentityTier::signingID; },
        [](PathRule& r) { r.identityValue = "ab12cd34ef"; },
        [](PathRule& r) { r.targetPattern = PathPattern::regex("~/.ssh/**"); },
        [](PathRule& r) { r.action = Decision::deferred(ImmediateAction::deny); },
        [](PathRule& r) { r.operation = FileOperation::any; },
        [](PathRule& r) { r.signingCategory = SigningCategory::untrusted; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        PathRule changed = rule;
        changes[i](changed);
        EXPECT_FALSE(rule.isDuplicate(changed)) << i;
    }
    EXPECT_TRUE(rule.isDuplicate(rule));
    EXPECT_FALSE(rule.isGlobal());
    // A rule without a profile is global; the baseline has a profile and is not.
    EXPECT_TRUE(withTarget(PathPattern::any(), FileOperation::any, std::nullopt).isGlobal());
}

TEST(PathRuleTests, ConvertsToAndFromRules) {
    const PathRule rule = makePathRule();
    const Rule converted = rule.toRule();
    EXPECT_EQ(converted.id, rule.id);
    // A team-tier rule converts with its value as matchTeamId, and fromRule restores the exact
    // PathRule once it is given the profile.
    EXPECT_EQ(converted.matchTeamId, std::optional<std::string>("AB12CD34EF"));
    EXPECT_EQ(converted.alertMode, RuleAlertMode::notify);
    EXPECT_EQ(converted.createdAt, rule.createdAt);
    EXPECT_EQ(PathRule::fromRule(converted, rule.profileID), rule);

    // The other tiers, including a path of "*", must also survive toRule and fromRule for a global
    // rule.
    for (const auto& [tier, value] : std::vector<std::pair<IdentityTier, std::string>>{
             {IdentityTier::signingID, "com.example.tool"},
             {IdentityTier::certificateHash, "0aff"},
             {IdentityTier::path, "*"},
             {IdentityTier::path, "/usr/bin/ssh"}}) {
        PathRule other = rule;
        other.profileID.reset();
        other.identityTier = tier;
        other.identityValue = value;
        EXPECT_EQ(PathRule::fromRule(other.toRule(), std::nullopt), other) << value;
    }

    // A Rule with both a cdhash and a signing identifier pattern reads back as the signingID tier
    // holding the pattern text.
    Rule hashed = makeRule();
    hashed.matchCdhash = Bytes{1, 2, 3};
    hashed.signingIdMatch = SigningIdMatch::pattern("com.example.*");
    const PathRule fromHashed = PathRule::fromRule(hashed, profile);
    EXPECT_EQ(fromHashed.identityTier, IdentityTier::signingID);
    EXPECT_EQ(fromHashed.identityValue, "com.example.*");
    EXPECT_EQ(fromHashed.profileID, profile);
}

TEST(PathRuleTests, JsonForm) {
    PathRule global = makePathRule();
    global.profileID.reset();
    global.alertMode = RuleAlertMode::none;
    // For a global rule the expected text omits profileID but writes alertMode none. Dates appear
    // as the plain numbers given to fromReference.
    const std::string text = json::encode(global);
    EXPECT_EQ(text, R"({"id":"00000000-0000-4000-8000-000000000001","targetPattern":{"type":"glob","pattern":"~/.ssh/**"},)"
                    R"("operation":"read","action":{"type":"deny"},"source":"user","signingCategory":"any",)"
                    R"("identityTier":"teamID","identityValue":"AB12CD34EF","alertMode":"none",)"
                    R"("createdAt":700000000.5,"updatedAt":700000001.25})");
    expectRoundTrip(global);
    expectRoundTrip(makePathRule());
    // An explicit null profileID and a missing alertMode both decode to this same global rule, so
    // neither key is in the required list.
    EXPECT_EQ(decodeValue<PathRule>(pellmark::testing::withKey(text, "profileID", Value())), global);
    EXPECT_EQ(decodeValue<PathRule>(pellmark::testing::withoutKey(text, "alertMode")), global);

    const auto failure = [&](const Value& value) { return pellmark::testing::valueDecodingFailure<PathRule>(value); };
    pellmark::testing::expectKeysRequired<PathRule>(text, {"id", "targetPattern", "operation", "action", "source",
                                                           "signingCategory", "identityTier", "identityValue",
                                                           "createdAt", "updatedAt"});
    // Enum texts are case sensitive, each failure is reported at its key, and a bad nested pattern
    // keeps its own message.
    const DecodingError alertMode = failure(pellmark::testing::withKey(text, "alertMode", "Notify"));
    EXPECT_STREQ(alertMode.what(), "Cannot initialize RuleAlertMode from invalid String value Notify");
    const DecodingError tier = failure(pellmark::testing::withKey(text, "identityTier", "teamId"));
    EXPECT_EQ(tier.codingPath(), (CodingPath{"identityTier"}));
    const DecodingError pattern =
        failure(pellmark::testing::withKey(text, "targetPattern", json::read(R"({"type":"wildcard"})")));
    EXPECT_STREQ(pattern.what(), "Unknown PathPattern type: wildcard");
}

TEST(PathRuleTests, AddRuleResultOneKeyForm) {
    const Rule rule = makeRule();
    // The same rule wrapped as merged and as created compares unequal.
    const AddRuleResult merged = AddRuleResult::merged(rule);
    EXPECT_TRUE(merged.wasMerged());
    EXPECT_FALSE(AddRuleResult::created(rule).wasMerged());
    EXPECT_EQ(merged.rule(), rule);
    EXPECT_NE(merged, AddRuleResult::created(rule));

    // Encoded as one key naming the case, with the rule under "_0".
    EXPECT_EQ(json::encode(merged), R"({"merged":{"_0":)" + json::encode(rule) + "}}");
    expectRoundTrip(merged);
    expectRoundTrip(std::vector{AddRuleResult::created(rule), merged});
    // Keys that name no case are skipped when exactly one case key is present.
    EXPECT_EQ(json::decode<AddRuleResult>(R"({"note":1,"created":{"_0":)" + json::encode(rule) + "}}"),
              AddRuleResult::created(rule));

    using Kind = DecodingError::Kind;
    const std::string both = R"({"created":{"_0":)" + json::encode(rule) + R"(},"merged":{"_0":)" + json::encode(rule) + "}}";
    // Rejected inputs are both case keys, only an unknown key, a missing "_0", and a bad rule id
    // inside the payload. The bad id is reported with the full path down to id.
    pellmark::testing::expectDecodingFailures<AddRuleResult>({
        {both.c_str(), Kind::typeMismatch, {}, "Invalid number of keys found, expected one."},
        {R"({"other":{}})", Kind::typeMismatch, {}, "Invalid number of keys found, expected one."},
        {R"({"created":{}})", Kind::keyNotFound, {"created"}, "No value associated with key \"_0\"."},
        {R"({"merged":{"_0":{"id":"x"}}})", Kind::dataCorrupted, {"merged", "_0", "id"},
         "Attempted to decode UUID from invalid UUID string."},
    });
}
