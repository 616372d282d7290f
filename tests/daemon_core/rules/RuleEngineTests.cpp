// The daemon's rule engine: the target pattern alone decides whether a rule
// applies, and the highest-priority applicable rule decides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/rules/RuleEngine.hpp"

namespace pellmark::rule_engine_tests {
namespace {

// The defaults give a deny rule for any target, from the user, created at 1000, with no team.
struct RuleSpec {
    PathPattern target = PathPattern::any();
    Decision action = Decision::deny();
    RuleSource source = RuleSource::user;
    double createdAt = 1000;
    std::optional<std::string> teamID;
};

// The creation and update times are equal, and each call gives the rule a fresh id.
Rule makeEngineRule(const RuleSpec& spec) {
    return Rule{.id = UUID::random(),
                .matchTeamId = spec.teamID,
                .targetPattern = spec.target,
                .action = spec.action,
                .source = spec.source,
                .createdAt = Date::fromUnix(spec.createdAt),
                .updatedAt = Date::fromUnix(spec.createdAt)};
}

// An open by /usr/bin/cat, so no rule's team identity matches the process.
ESEventInfo openOf(const std::string& targetPath) {
    return ESEventInfo{.id = UUID::random(),
                       .type = ESEventType::authOpen,
                       .processPath = "/usr/bin/cat",
                       .targetPath = targetPath,
                       .timestamp = Date::fromUnix(0)};
}

// A glob must match the whole path; "/home/alice" does not match a file below it. An expression
// matches anywhere, and one that fails to compile never applies.
TEST(RuleEngineTests, OnlyTheTargetPatternDecidesWhetherARuleApplies) {
    const std::string key = "/home/alice/.ssh/id_ed25519";
    const struct {
        const char* name;
        RuleSpec rule;
        Decision expected;
    } cases[] = {
        {"every path", {.target = PathPattern::any()}, Decision::deny()},
        {"a matching glob", {.target = PathPattern::glob("/home/*/.ssh/**")}, Decision::deny()},
        {"a glob for another file", {.target = PathPattern::glob("/home/*/.aws/**")}, Decision::allow()},
        {"a glob that matches only part of the path", {.target = PathPattern::glob("/home/alice")}, Decision::allow()},
        {"an expression matching anywhere in the path", {.target = PathPattern::regex("id_[a-z0-9]+$")},
         Decision::deny()},
        {"an expression that does not match", {.target = PathPattern::regex("^/etc/")}, Decision::allow()},
        {"an expression that does not compile", {.target = PathPattern::regex("(")}, Decision::allow()},
        // The process is cat, not the team's: the identity is not consulted.
        {"a rule for another process", {.target = PathPattern::any(), .teamID = "OTHERTEAM"}, Decision::deny()},
        {"a deferred action is returned as it is",
         {.target = PathPattern::any(), .action = Decision::deferred(ImmediateAction::allow)},
         Decision::deferred(ImmediateAction::allow)},
    };
    const RuleEngine engine;
    for (const auto& c : cases) {
        EXPECT_EQ(engine.evaluate(openOf(key), {makeEngineRule(c.rule)}), c.expected) << c.name;
    }
    // With no rules, the engine allows.
    EXPECT_EQ(engine.evaluate(openOf(key), {}), Decision::allow());
}

// Priority goes in this order: a more specific target, an identity over none, a user rule over a
// system rule, then the older rule. Each pair is checked in both input orders.
TEST(RuleEngineTests, TheHighestPriorityMatchingRuleDecidesWhateverTheInputOrder) {
    const struct {
        const char* name;
        RuleSpec winner;
        RuleSpec loser;
    } cases[] = {
        {"the more specific target",
         {.target = PathPattern::glob("/home/alice/.ssh/id_ed25519"), .action = Decision::allow()},
         {.target = PathPattern::glob("/home/*/.ssh/**"), .action = Decision::deny()}},
        {"an identity over none", {.action = Decision::allow(), .teamID = "TEAM"}, {.action = Decision::deny()}},
        {"a user rule over a system rule at equal specificity",
         {.action = Decision::deny(), .source = RuleSource::user},
         {.action = Decision::allow(), .source = RuleSource::system}},
        {"the older rule at equal specificity and source", {.action = Decision::allow(), .createdAt = 10},
         {.action = Decision::deny(), .createdAt = 20}},
    };
    const RuleEngine engine;
    const ESEventInfo event = openOf("/home/alice/.ssh/id_ed25519");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rule winner = makeEngineRule(c.winner);
        const Rule loser = makeEngineRule(c.loser);
        EXPECT_EQ(engine.evaluate(event, {winner, loser}), winner.action);
        EXPECT_EQ(engine.evaluate(event, {loser, winner}), winner.action);
    }
}

// The specific rule outranks the broad one but does not match this path, so the broad rule
// decides.
TEST(RuleEngineTests, AMoreSpecificRuleThatDoesNotMatchLeavesTheDecisionToTheNext) {
    const Rule specific = makeEngineRule({.target = PathPattern::glob("/home/alice/.aws/credentials"),
                                          .action = Decision::allow(), .teamID = "TEAM"});
    const Rule broad = makeEngineRule({.target = PathPattern::glob("/home/**"), .action = Decision::deny()});
    EXPECT_EQ(RuleEngine().evaluate(openOf("/home/alice/.ssh/id_ed25519"), {specific, broad}), Decision::deny());
}

// Between otherwise equal rules, input order alone decides.
TEST(RuleEngineTests, AmongEqualRulesTheEarlierInTheInputWins) {
    const Rule deny = makeEngineRule({.action = Decision::deny()});
    const Rule allow = makeEngineRule({.action = Decision::allow()});
    const ESEventInfo event = openOf("/etc/hosts");
    EXPECT_EQ(RuleEngine().evaluate(event, {deny, allow}), Decision::deny());
    EXPECT_EQ(RuleEngine().evaluate(event, {allow, deny}), Decision::allow());
}

} // namespace
} // namespace pellmark::rule_engine_tests
