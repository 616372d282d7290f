// The allowlist: which entry each tier matches and in what order the tiers
// are asked, and the immutable entries that no change may touch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "daemon/rules/AllowlistEvaluator.hpp"
#include "daemon/rules/AllowlistEvaluatorError.hpp"
#include "foundation/coding/JsonCoding.hpp"

namespace pellmark::allowlist_evaluator_tests {
namespace {

// Builds a mutable user entry created at epoch 0. value() unwraps the created rule.
AllowlistRule entry(AllowlistTier tier, const std::string& identifier, bool isImmutable = false) {
    return AllowlistRule::create(tier, identifier, isImmutable, RuleSource::user, std::nullopt, Date::fromUnix(0))
        .value();
}

// An entry with a chosen id, as only decoding can make one.
AllowlistRule entryWithID(const UUID& id, AllowlistTier tier, const std::string& identifier) {
    // Builds the rule by decoding JSON. The tier is written as its integer, and the identifier is
    // pasted into the JSON unescaped.
    return json::decode<AllowlistRule>(R"({"id":")" + id.uuidString() + R"(","tier":)" +
                                       std::to_string(static_cast<int>(tier)) + R"(,"identifier":")" + identifier +
                                       R"(","isImmutable":false,"source":"user","createdAt":0})");
}

std::vector<std::string> identifiers(const std::vector<AllowlistRule>& rules) {
    std::vector<std::string> texts;
    for (const auto& rule : rules) texts.push_back(rule.identifier());
    return texts;
}

// The default path lies under no prefix used in these tests, so cases that name only hashes or a
// team match by those alone.
struct Query {
    std::optional<std::string> binaryHash;
    std::optional<std::string> certificateHash;
    std::optional<std::string> teamID;
    std::string path = "/usr/bin/tool";
};

// Passes the query's four fields to evaluate and returns the identifier of the matched rule, or
// nullopt.
std::optional<std::string> matchedIdentifier(const AllowlistEvaluator& evaluator, const Query& query) {
    const auto rule = evaluator.evaluate(query.binaryHash, query.certificateHash, query.teamID, query.path);
    return rule ? std::optional(rule->identifier()) : std::nullopt;
}

// Hashes match in any letter case. Team identifiers and every path component must match exactly.
TEST(AllowlistEvaluatorTests, EachTierMatchesByItsOwnRule) {
    // The entry "/opt//tools/" is stored unnormalised, so the normalisation case checks the entry
    // side too.
    const std::vector<AllowlistRule> entries{
        entry(AllowlistTier::binaryHash, "AB12CD"),   entry(AllowlistTier::certificateHash, "ef34"),
        entry(AllowlistTier::teamID, "TEAM12345"),    entry(AllowlistTier::pathPrefix, "/home/alice"),
        entry(AllowlistTier::pathPrefix, "/opt//tools/"),
    };
    const AllowlistEvaluator evaluator(entries);
    // The empty optional marks cases that should match nothing.
    const std::optional<std::string> none;
    const struct {
        const char* name;
        Query query;
        std::optional<std::string> matched;
    } cases[] = {
        {"a binary hash matches in either case", {.binaryHash = "ab12cd"}, "AB12CD"},
        {"a certificate hash matches in either case", {.certificateHash = "EF34"}, "ef34"},
        {"a team identifier matches as written", {.teamID = "TEAM12345"}, "TEAM12345"},
        {"a team identifier in other letters does not", {.teamID = "team12345"}, none},
        {"a hash of one tier is no hash of another", {.binaryHash = "ef34", .certificateHash = "AB12CD"}, none},
        {"the prefix itself", {.path = "/home/alice"}, "/home/alice"},
        {"a path below the prefix", {.path = "/home/alice/bin/tool"}, "/home/alice"},
        {"a longer name is not below it", {.path = "/home/alicebob/tool"}, none},
        {"case counts in paths", {.path = "/home/Alice/bin/tool"}, none},
        {"case counts in every component", {.path = "/HOME/alice/tool"}, none},
        {"both sides are normalised", {.path = "/opt/tools/./x/../y"}, "/opt//tools/"},
        {"a path that normalises above the prefix", {.path = "/home/alice/../bob/tool"}, none},
    };
    // Each case is labelled with its name, so a failure shows which rule broke.
    for (const auto& c : cases) {
        EXPECT_EQ(matchedIdentifier(evaluator, c.query), c.matched) << c.name;
    }
}

// The tiers are asked in the order binary hash, certificate hash, team, path prefix. Each row
// spoils one more earlier tier with a value that does not match.
TEST(AllowlistEvaluatorTests, AnEarlierTierWins) {
    const AllowlistEvaluator evaluator({
        entry(AllowlistTier::pathPrefix, "/usr"),
        entry(AllowlistTier::teamID, "TEAM"),
        entry(AllowlistTier::certificateHash, "cc"),
        entry(AllowlistTier::binaryHash, "bb"),
    });
    const struct {
        Query query;
        std::string matched;
    } cases[] = {
        {{.binaryHash = "bb", .certificateHash = "cc", .teamID = "TEAM"}, "bb"},
        {{.binaryHash = "00", .certificateHash = "cc", .teamID = "TEAM"}, "cc"},
        {{.binaryHash = "00", .certificateHash = "00", .teamID = "TEAM"}, "TEAM"},
        {{.binaryHash = "00", .certificateHash = "00", .teamID = "OTHER"}, "/usr"},
    };
    for (const auto& c : cases) EXPECT_EQ(matchedIdentifier(evaluator, c.query), c.matched);
}

// Both prefixes match /usr/bin/ssh, and the one added first wins. /usr/lib/x matches only /usr.
TEST(AllowlistEvaluatorTests, WithinATierTheFirstEntryAddedWins) {
    AllowlistEvaluator evaluator({entry(AllowlistTier::pathPrefix, "/usr/bin")});
    evaluator.add(entry(AllowlistTier::pathPrefix, "/usr"));
    EXPECT_EQ(matchedIdentifier(evaluator, {.path = "/usr/bin/ssh"}), "/usr/bin");
    EXPECT_EQ(matchedIdentifier(evaluator, {.path = "/usr/lib/x"}), "/usr");
}

// An empty evaluator matches nothing. The prefix "/" matches every path, including "/" itself.
TEST(AllowlistEvaluatorTests, NoEntriesMatchNothingAndTheRootMatchesEverything) {
    const Query queries[] = {
        {.binaryHash = "aa", .certificateHash = "bb", .teamID = "T", .path = "/usr/bin/ssh"},
        {.path = "/"},
        {.path = "/home/alice/.ssh/id_ed25519"},
    };
    const AllowlistEvaluator empty;
    const AllowlistEvaluator root({entry(AllowlistTier::pathPrefix, "/")});
    for (const auto& query : queries) {
        EXPECT_EQ(matchedIdentifier(empty, query), std::nullopt) << query.path;
        EXPECT_EQ(matchedIdentifier(root, query), "/") << query.path;
    }
}

// The entries are listed tier by tier, from binary hash to path prefix, each tier in the order its
// entries were added.
TEST(AllowlistEvaluatorTests, AllRulesListsTierAfterTierInInsertionOrder) {
    AllowlistEvaluator evaluator({entry(AllowlistTier::pathPrefix, "/p1"), entry(AllowlistTier::teamID, "T1"),
                                  entry(AllowlistTier::binaryHash, "b1")});
    evaluator.add(entry(AllowlistTier::pathPrefix, "/p2"));
    evaluator.add(entry(AllowlistTier::certificateHash, "c1"));
    evaluator.add(entry(AllowlistTier::binaryHash, "b2"));
    EXPECT_EQ(identifiers(evaluator.allRules()), (std::vector<std::string>{"b1", "b2", "c1", "T1", "/p1", "/p2"}));
}

// An immutable entry is accepted in the initial set. Adding one later throws
// cannotAddImmutableRule, and removing it throws cannotRemoveImmutableRule.
TEST(AllowlistEvaluatorTests, ImmutableEntriesComeOnlyWithTheInitialSetAndStay) {
    const AllowlistRule guarded = entry(AllowlistTier::teamID, "SELF", true);
    AllowlistEvaluator evaluator({guarded});

    try {
        evaluator.add(entry(AllowlistTier::pathPrefix, "/usr", true));
        ADD_FAILURE() << "an immutable entry was added";
    } catch (const AllowlistEvaluatorError& error) {
        EXPECT_EQ(error, AllowlistEvaluatorError::cannotAddImmutableRule());
    }
    try {
        evaluator.remove(guarded.id());
        ADD_FAILURE() << "an immutable entry was removed";
    } catch (const AllowlistEvaluatorError& error) {
        EXPECT_EQ(error, AllowlistEvaluatorError::cannotRemoveImmutableRule());
    }
    // After both refusals, the entry is still listed and still matches.
    EXPECT_EQ(identifiers(evaluator.allRules()), std::vector<std::string>{"SELF"});
    EXPECT_EQ(matchedIdentifier(evaluator, {.teamID = "SELF"}), "SELF");
}

TEST(AllowlistEvaluatorTests, RemovingTakesOutTheFirstEntryWithTheIdInTierOrder) {
    const UUID shared = UUID::random();
    const AllowlistRule other = entry(AllowlistTier::binaryHash, "aa");
    // Added path tier first: tier order, not insertion order, decides.
    AllowlistEvaluator evaluator({entryWithID(shared, AllowlistTier::pathPrefix, "/usr"), other,
                                  entryWithID(shared, AllowlistTier::teamID, "TEAM")});

    // The team tier comes before the path tier, so its entry with the shared id is removed first.
    const auto first = evaluator.remove(shared);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->identifier(), "TEAM");
    EXPECT_EQ(identifiers(evaluator.allRules()), (std::vector<std::string>{"aa", "/usr"}));
    EXPECT_EQ(evaluator.remove(shared).value().identifier(), "/usr");
    // Once both entries are gone, and for an unknown id, remove returns nullopt.
    EXPECT_EQ(evaluator.remove(shared), std::nullopt);
    EXPECT_EQ(evaluator.remove(UUID::random()), std::nullopt);
    EXPECT_EQ(identifiers(evaluator.allRules()), std::vector<std::string>{"aa"});
}

} // namespace
} // namespace pellmark::allowlist_evaluator_tests
