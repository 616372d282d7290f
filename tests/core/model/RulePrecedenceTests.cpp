/*
 * Checks how rules rank against one another. Each specificity case starts from the shared fixture
 * rule, applies one change through a Change callback, and compares Rule::specificityScore with a
 * fixed number. The precedence cases give two changed rules to Rule::hasHigherPriority in both
 * argument orders. The last test sorts a mixed list with that predicate to confirm the combined
 * order: score, then source, then creation time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/model/RuleFixtures.hpp"

using namespace pellmark;
using pellmark::testing::makeRule;

namespace {

using Change = std::function<void(Rule&)>;

// The Change swaps only the target pattern. The fixture has no identity fields and its operation
// and category add nothing, as the "no identity, any target" case scoring 0 shows, so these cases
// measure the pattern alone.
Change targeting(PathPattern pattern) {
    return [pattern](Rule& r) { r.targetPattern = pattern; };
}

Change targetingGlob(const char* text) { return targeting(PathPattern::glob(text)); }
Change targetingRegex(const char* text) { return targeting(PathPattern::regex(text)); }

} // namespace

// Identity counts only by the first present field, in the order cdhash 600, binary hash 500,
// signing id 400, team 300, certificate hash 200 and process pattern 100. An empty value still
// counts, and a team beside a cdhash adds nothing. An any target adds nothing, and a literal glob
// adds 100. A regex adds 20 for .* or .+, 40 for other unescaped dots or a negated class, and 100
// otherwise. Empty or blank pattern text scores 0, and only spaces and tabs are trimmed.
TEST(RulePrecedenceTests, SpecificityScores) {
    const struct { const char* name; Change change; int score; } cases[] = {
        // Whole rules.
        {"team, ssh folder, read, apple signed",
         [](Rule& r) {
             r.matchTeamId = "AB12CD34EF";
             r.targetPattern = PathPattern::glob("~/.ssh/**");
             r.operation = FileOperation::read;
             r.signingCategory = SigningCategory::appleSigned;
         },
         359},
        {"write adds 10", [](Rule& r) { r.targetPattern = PathPattern::any(); r.operation = FileOperation::write; }, 10},
        {"category adds 15", [](Rule& r) { r.targetPattern = PathPattern::any(); r.signingCategory = SigningCategory::untrusted; }, 15},
        // Identity parts by the first present field; presence alone counts.
        {"cdhash", [](Rule& r) { r.targetPattern = PathPattern::any(); r.matchCdhash = Bytes{}; r.matchTeamId = "T"; }, 600},
        {"binary hash", [](Rule& r) { r.targetPattern = PathPattern::any(); r.matchBinaryHash = Bytes{1}; }, 500},
        {"signing id", [](Rule& r) { r.targetPattern = PathPattern::any(); r.signingIdMatch = SigningIdMatch::pattern("a*"); }, 400},
        {"empty team", [](Rule& r) { r.targetPattern = PathPattern::any(); r.matchTeamId = ""; }, 300},
        {"certificate hash", [](Rule& r) { r.targetPattern = PathPattern::any(); r.matchCertificateHash = Bytes{}; }, 200},
        {"process pattern", [](Rule& r) { r.targetPattern = PathPattern::any(); r.processPattern = PathPattern::regex(""); }, 100},
        {"no identity, any target", targeting(PathPattern::any()), 0},
        // Globs.
        {"no wildcard", targetingGlob("~/.ssh/identity"), 100},
        {"prefix and star", targetingGlob("~/.ssh/id_*"), 60},
        {"prefix, star, suffix", targetingGlob("~/.ssh/id_*.pub"), 66},
        {"long prefix held at 12", targetingGlob("~/.ssh/known_hosts*"), 64},
        {"icu data", targetingGlob("/usr/share/icu/icudt*.dat"), 68},
        {"long suffix held at 12", targetingGlob("/Users/*/.CFUserTextEncoding"), 71},
        {"double star held at 19", targetingGlob("/System/Library/**"), 39},
        {"star alone", targetingGlob("*"), 40},
        {"double star alone", targetingGlob("**"), 20},
        {"three stars are two wildcards", targetingGlob("***"), 20},
        {"four stars are two wildcards", targetingGlob("/a/****"), 24},
        {"question mark", targetingGlob("/tmp/?"), 50},
        {"bracket contents count nothing", targetingGlob("/a/[xy]/b"), 50},
        {"unclosed bracket runs to the end", targetingGlob("/a[bc/d"), 44},
        {"extra wildcards cost 2 each", targetingGlob("/a/*/b/*/c"), 51},
        {"wildcard cost held at 6", targetingGlob("*?*?*?*?"), 40},
        {"blank glob", targetingGlob(" \t "), 0},
        {"empty glob", targetingGlob(""), 0},
        {"horizontal blanks trimmed", targetingGlob("  ~/.ssh/id_*\t"), 60},
        {"line break is a literal", targetingGlob("\n~/.ssh/id_*"), 62},
        {"characters, not bytes (precomposed)", targetingGlob("/caf\xC3\xA9/*"), 52},
        {"characters, not bytes (combining)", targetingGlob("/cafe\xCC\x81/*"), 52},
        {"star with a combining mark is a literal", targetingGlob("/tmp/*\xCC\x81"), 100},
        // Regular expressions.
        {"dot star wins over everything", targetingRegex("^[^/]+\\.txt.*$"), 20},
        {"dot plus", targetingRegex("^/a.+b$"), 20},
        {"negated class", targetingRegex("^/tmp/[^/]+\\.txt$"), 40},
        {"no dot at all", targetingRegex("^/etc/passwd$"), 100},
        {"only unescaped dots", targetingRegex("^/tmp/a.b$"), 40},
        {"an escaped dot", targetingRegex("^/tmp/a\\.b$"), 100},
        {"empty regex", targetingRegex(""), 0},
        {"blank regex", targetingRegex("  "), 0},
    };
    // A fresh fixture per case keeps one change from leaking into the next, and the streamed name
    // identifies a failing row.
    for (const auto& c : cases) {
        Rule rule = makeRule();
        c.change(rule);
        EXPECT_EQ(rule.specificityScore(), c.score) << c.name;
    }
}

// Order is decided by score, then by source, with user ahead of pack, system and mdm, which tie,
// then by the earlier createdAt. Rules equal in all three give false both ways.
TEST(RulePrecedenceTests, Precedence) {
    const Date early = Date::fromReference(100);
    const Date late = Date::fromReference(200);
    // The rule keeps the fixture's pattern, so both sides of such a case have equal computed
    // scores and only source and time can separate them.
    const auto created = [](Date date, RuleSource source) {
        return [date, source](Rule& r) {
            r.createdAt = date;
            r.source = source;
        };
    };
    // An empty optional score means hasHigherPriority computes it, and a passed score replaces it,
    // so the cdhash rule loses at 10 against 900. With equal passed scores the fixture's default
    // user source beats pack.
    const struct {
        const char* name;
        Change lhs, rhs;
        std::optional<int> lhsScore, rhsScore;
        bool lhsFirst, rhsFirst;
    } cases[] = {
        {"higher score wins whatever the source and age",
         [](Rule& r) { r.matchTeamId = "T"; r.source = RuleSource::pack; r.createdAt = Date::fromReference(300); },
         created(early, RuleSource::user), {}, {}, true, false},
        {"equal scores: user beats an earlier pack rule", created(late, RuleSource::user),
         created(early, RuleSource::pack), {}, {}, true, false},
        {"equal scores: user beats system and mdm", created(late, RuleSource::user), created(early, RuleSource::mdm),
         {}, {}, true, false},
        {"equal scores and ranks: earlier wins", created(early, RuleSource::user), created(late, RuleSource::user), {},
         {}, true, false},
        {"pack, system and mdm share a rank", created(early, RuleSource::system), created(late, RuleSource::pack), {},
         {}, true, false},
        {"equal in everything: neither", created(early, RuleSource::pack), created(early, RuleSource::pack), {}, {},
         false, false},
        {"passed scores are honoured", [](Rule&) {}, [](Rule& r) { r.matchCdhash = Bytes{1}; }, 900, 10, true,
         false},
        {"a passed score against a computed one", [](Rule&) {}, [](Rule&) {}, 101, {}, true, false},
        {"equal passed scores fall through to the source", created(early, RuleSource::pack),
         [](Rule& r) { r.matchCdhash = Bytes{1}; r.createdAt = Date::fromReference(200); }, 5, 5, false, true},
    };
    for (const auto& c : cases) {
        Rule lhs = makeRule();
        Rule rhs = makeRule();
        // The two sides get different ids, yet "equal in everything" still gives false both ways,
        // so the id plays no part in ordering.
        rhs.id = UUID::random();
        c.lhs(lhs);
        c.rhs(rhs);
        // Each case is asked in both orders with the passed scores swapped too, so a predicate
        // answering true both ways would fail.
        EXPECT_EQ(Rule::hasHigherPriority(lhs, rhs, c.lhsScore, c.rhsScore), c.lhsFirst) << c.name;
        EXPECT_EQ(Rule::hasHigherPriority(rhs, lhs, c.rhsScore, c.lhsScore), c.rhsFirst) << c.name;
    }
    // Comparing a rule with itself must give false; std::stable_sort below needs an irreflexive
    // comparator.
    const Rule rule = makeRule();
    EXPECT_FALSE(Rule::hasHigherPriority(rule, rule));
}

TEST(RulePrecedenceTests, SortsRulesByPrecedence) {
    // The label stored in matchTeamId also gives every rule the same team identity, so score
    // differences come only from the target pattern.
    const auto named = [](const char* text, std::function<void(Rule&)> change) {
        Rule rule = makeRule();
        rule.matchTeamId = text; // names the rule in the result
        change(rule);
        return rule;
    };
    std::vector<Rule> rules{
        named("pack-early", [](Rule& r) { r.source = RuleSource::pack; r.createdAt = Date::fromReference(1); }),
        named("user-late", [](Rule& r) { r.createdAt = Date::fromReference(5); }),
        named("specific", [](Rule& r) { r.targetPattern = PathPattern::glob("~/.ssh/id_rsa"); }),
        named("user-early", [](Rule& r) { r.createdAt = Date::fromReference(2); }),
        named("broad", [](Rule& r) { r.targetPattern = PathPattern::any(); }),
    };
    // Higher priority sorts first. No two rules here are tied, so the result does not rest on
    // stability.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const Rule& a, const Rule& b) { return Rule::hasHigherPriority(a, b); });
    std::vector<std::string> order;
    for (const auto& rule : rules) order.push_back(*rule.matchTeamId);
    // The literal-glob rule leads on score and the any-target rule trails. Between them, the three
    // fixture-pattern rules go by source and then time, so the pack rule falls behind both user
    // rules though it is the oldest.
    EXPECT_EQ(order, (std::vector<std::string>{"specific", "user-early", "user-late", "pack-early", "broad"}));
}
