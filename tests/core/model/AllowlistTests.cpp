/*
 * Tests allowlist rules, their tiers and the built-in immutable list. AllowlistRule::create
 * validates the identifier and gives each rule a new id, while JSON decoding takes every field as
 * written. Equality and hashing go by the id alone. Tiers are numbered 0 to 3 and encode as those
 * numbers. ImmutableAllowlist builds fresh system rules from its critical path list, followed by
 * one team-ID rule.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "support/CodingTestSupport.hpp"
#include "core/model/AllowlistRule.hpp"
#include "core/model/AllowlistTier.hpp"
#include "core/model/ImmutableAllowlist.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// Only the identifier varies; the tier is pathPrefix, the rule is mutable, the source is user and
// there is no description.
std::optional<AllowlistRule> make(std::string identifier) {
    return AllowlistRule::create(AllowlistTier::pathPrefix, std::move(identifier), false, RuleSource::user,
                                 std::nullopt, Date::fromReference(700000000));
}

} // namespace

TEST(AllowlistTests, FactoryRefusesBlankAndControlCharacters) {
    // A blank identifier is refused even if it holds only Unicode spaces or line breaks, as is any
    // control character anywhere (tab, newline, DEL, NUL) or bytes that are not valid UTF-8. An
    // accepted identifier is stored untrimmed.
    const struct {
        std::string identifier;
        bool accepted;
    } cases[] = {
        {"", false},
        {"   ", false},
        {"\u00A0\u2003", false},         // no-break and em space only
        {" \u2028 ", false},             // a line separator is a line break
        {"\u0085", false},               // NEL: a line break, trimmed away
        {"/usr/bin/ssh\n", false},       // trimming would remove it, but it is a control character
        {"/usr/bin/\tssh", false},
        {"/usr/bin/ssh\x7F", false},
        {std::string("a\0b", 3), false},
        {"\xC3\x28", false},             // not UTF-8
        {" /usr/bin/ssh ", true},        // kept as given, spaces and all
        {"/opt/Gr\u00FCn/\u7F16\u8F91", true},
        {"X", true},
    };
    for (const auto& c : cases) {
        const auto rule = make(c.identifier);
        // The identifier is quoted so that leading or trailing spaces show in a failure message.
        EXPECT_EQ(rule.has_value(), c.accepted) << '"' << c.identifier << '"';
        if (rule) {
            EXPECT_EQ(rule->identifier(), c.identifier);
        }
    }
}

TEST(AllowlistTests, FactoryStoresWhatItIsGivenWithAFreshId) {
    // a and b are created from identical arguments.
    const auto a = AllowlistRule::create(AllowlistTier::teamID, "ABCDE12345", true, RuleSource::mdm, "Managed",
                                         Date::fromReference(12.5));
    const auto b = AllowlistRule::create(AllowlistTier::teamID, "ABCDE12345", true, RuleSource::mdm, "Managed",
                                         Date::fromReference(12.5));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->tier(), AllowlistTier::teamID);
    EXPECT_EQ(a->identifier(), "ABCDE12345");
    EXPECT_TRUE(a->isImmutable());
    EXPECT_EQ(a->source(), RuleSource::mdm);
    EXPECT_EQ(a->ruleDescription(), "Managed");
    EXPECT_EQ(a->createdAt(), Date::fromReference(12.5));
    // Identity is the id alone: equal contents, different entries.
    EXPECT_NE(*a, *b);
    // A decoded rule with the same id but a different tier and identifier still equals a.
    EXPECT_EQ(*a, json::decode<AllowlistRule>(R"({"id":")" + a->id().uuidString() +
                                              R"(","tier":0,"identifier":"other","isImmutable":false,)"
                                              R"("source":"user","createdAt":1})"));
    // a is inserted twice but counted once, and b counts separately, so the hash follows the id.
    EXPECT_EQ(std::unordered_set<AllowlistRule>({*a, *b, *a}).size(), 2u);
}

TEST(AllowlistTests, TierRawValuesOrderAndCoding) {
    // allCases lists the tiers in raw-value order, so each tier's index is its raw value and its
    // encoding.
    const auto tiers = allCases<AllowlistTier>();
    ASSERT_EQ(tiers.size(), 4u);
    for (std::size_t i = 0; i < tiers.size(); ++i) {
        EXPECT_EQ(rawValue(tiers[i]), static_cast<std::int64_t>(i));
        EXPECT_EQ(enumFromRaw<AllowlistTier>(static_cast<std::int64_t>(i)), tiers[i]);
        EXPECT_EQ(json::encode(tiers[i]), std::to_string(i));
    }
    // Comparison follows raw values, so the tier order is part of the contract.
    EXPECT_LT(AllowlistTier::binaryHash, AllowlistTier::certificateHash);
    EXPECT_LT(AllowlistTier::teamID, AllowlistTier::pathPrefix);
    // Raw values outside 0 to 3 give no tier.
    EXPECT_FALSE(enumFromRaw<AllowlistTier>(4));
    EXPECT_FALSE(enumFromRaw<AllowlistTier>(-1));
    EXPECT_THROW(json::decode<AllowlistTier>("4"), DecodingError);
    // Tiers decode only from numbers in range; their names as text are refused.
    EXPECT_THROW(json::decode<AllowlistTier>(R"("teamID")"), DecodingError);
}

TEST(AllowlistTests, RuleCoding) {
    const auto rule = AllowlistRule::create(AllowlistTier::pathPrefix, "/usr/bin/ssh", true, RuleSource::system,
                                            "OpenSSH", Date::fromReference(700000000.25));
    ASSERT_TRUE(rule);
    const std::string text = json::encode(*rule);
    // pathPrefix encodes as tier 3, and the keys come out in field order.
    EXPECT_EQ(text, R"({"id":")" + rule->id().uuidString() +
                        R"(","tier":3,"identifier":"/usr/bin/ssh","isImmutable":true,"source":"system",)"
                        R"("ruleDescription":"OpenSSH","createdAt":700000000.25})");
    const auto decoded = json::decode<AllowlistRule>(text);
    EXPECT_EQ(decoded.id(), rule->id());
    EXPECT_EQ(decoded.tier(), rule->tier());
    EXPECT_EQ(decoded.identifier(), rule->identifier());
    EXPECT_EQ(decoded.isImmutable(), rule->isImmutable());
    EXPECT_EQ(decoded.source(), rule->source());
    EXPECT_EQ(decoded.ruleDescription(), rule->ruleDescription());
    EXPECT_EQ(decoded.createdAt(), rule->createdAt());

    const auto noDescription = make("/bin/ls");
    ASSERT_TRUE(noDescription);
    // An absent description is left out of the encoding.
    EXPECT_EQ(json::encode(*noDescription).find("ruleDescription"), std::string::npos);

    // Decoding skips the factory's checks.
    const std::string id = R"({"id":"8A1C3F6E-0B2D-4E5F-9A7B-1C2D3E4F5A6B",)";
    // An empty identifier, which create refuses, comes back unchanged, and a null ruleDescription
    // reads as absent.
    EXPECT_EQ(json::decode<AllowlistRule>(id + R"("tier":2,"identifier":"","isImmutable":false,"source":"user",)"
                                               R"("ruleDescription":null,"createdAt":0})")
                  .identifier(),
              "");

    // An out-of-range tier is corrupted data, a tier given as text is a type mismatch, a missing
    // createdAt or isImmutable is a missing key, and a capitalized source is corrupted data.
    const struct {
        std::string body;
        DecodingError::Kind kind;
    } failures[] = {
        {R"("tier":4,"identifier":"x","isImmutable":false,"source":"user","createdAt":0})",
         DecodingError::Kind::dataCorrupted},
        {R"("tier":"teamID","identifier":"x","isImmutable":false,"source":"user","createdAt":0})",
         DecodingError::Kind::typeMismatch},
        {R"("tier":2,"identifier":"x","isImmutable":false,"source":"user"})", DecodingError::Kind::keyNotFound},
        {R"("tier":2,"identifier":"x","source":"user","createdAt":0})", DecodingError::Kind::keyNotFound},
        {R"("tier":2,"identifier":"x","isImmutable":false,"source":"User","createdAt":0})",
         DecodingError::Kind::dataCorrupted},
    };
    for (const auto& f : failures) EXPECT_EQ(decodingFailure<AllowlistRule>(id + f.body).kind(), f.kind) << f.body;
    // A malformed id string is reported as corrupted data, not as a type mismatch.
    EXPECT_EQ(decodingFailure<AllowlistRule>(R"({"id":"not-a-uuid","tier":2,"identifier":"x","isImmutable":false,"source":"user",)"
                            R"("createdAt":0})")
                  .kind(),
              DecodingError::Kind::dataCorrupted);
}

TEST(AllowlistTests, ImmutableRulesAreTheCriticalPathsThenTheTeam) {
    EXPECT_EQ(ImmutableAllowlist::pellmarkTeamID, "DEVELOPMENT");
    const auto rules = ImmutableAllowlist::allImmutableRules();
    // 16 rules: the 15 critical paths in list order, then the team rule at index 15.
    ASSERT_EQ(rules.size(), 16u);
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(rules[i].tier(), AllowlistTier::pathPrefix);
        EXPECT_EQ(rules[i].identifier(), ImmutableAllowlist::criticalSystemPaths[i]);
        EXPECT_EQ(rules[i].ruleDescription(), "Critical system binary - blocks cause deadlock");
    }
    EXPECT_EQ(rules[15].tier(), AllowlistTier::teamID);
    EXPECT_EQ(rules[15].identifier(), ImmutableAllowlist::pellmarkTeamID);
    EXPECT_EQ(rules[15].ruleDescription(), "Pellmark components - self-protection");
    for (const auto& rule : rules) {
        EXPECT_TRUE(rule.isImmutable());
        EXPECT_EQ(rule.source(), RuleSource::system);
    }
    // Every path is absolute and listed once.
    std::unordered_set<std::string_view> paths;
    for (auto path : ImmutableAllowlist::criticalSystemPaths) {
        // Each path starts with '/', and inserting it into the set fails on a repeat.
        EXPECT_EQ(path.front(), '/');
        EXPECT_TRUE(paths.insert(path).second) << path;
    }

    // Each call makes new entries.
    const auto again = ImmutableAllowlist::allImmutableRules();
    // Equality is by id, so no rule from one call equals any rule from the other, which means
    // fresh ids are made on each call.
    for (const auto& first : rules) {
        for (const auto& second : again) EXPECT_NE(first, second);
    }
}
