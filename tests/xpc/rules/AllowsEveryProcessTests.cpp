// When a snapshot allows a file to every process (so that the kernel may
// stop asking about it): one case per thing that can take that away.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "xpc/rules/RuleEngineFixtures.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// secretKey lies under the paths most cases' rules target. plainNote is reached only by the
// deny-everything rule.
const std::string secretKey = "/home/u/.ssh/id_rsa";
const std::string plainNote = "/home/u/notes.txt";

// Each helper copies a rule and changes one field, so a case differs from a plain rule in exactly
// that respect.
Rule alerting(Rule rule) {
    rule.alertMode = RuleAlertMode::notify;
    return rule;
}

Rule writesOnly(Rule rule) {
    rule.operation = FileOperation::write;
    return rule;
}

Rule forCategory(Rule rule, SigningCategory category) {
    rule.signingCategory = category;
    return rule;
}

struct EveryProcessCase {
    const char* name;
    std::vector<Rule> rules;
    DefaultHandlings handlings;
    bool paused;
    // For secretKey; plainNote is expected to be allowed whenever the
    // handlings allow and nothing is paused.
    bool secretAllowed;
};

// All three default handlings allow. The order follows setDefaultHandling's parameters: default,
// signed, untrusted.
const DefaultHandlings allAllow{DefaultHandling::allow, DefaultHandling::allow, DefaultHandling::allow};

TEST(AllowsEveryProcessTests, OnlyFilesNoRuleCanRefuseDeferOrAlertOn) {
    const Decision denied = Decision::deny();
    // A deny limited to one team, process, operation or signing category still takes the file's
    // freedom away, since some process would be refused. A deny shadowed by a more specific allow
    // also counts, as do deferred and alerting allows.
    const EveryProcessCase cases[] = {
        {"no rules", {}, allAllow, false, true},
        {"an allow rule", {ruleOn("/home/u/.ssh/**", Decision::allow())}, allAllow, false, true},
        {"a deny rule", {ruleOn("/home/u/.ssh/**", denied)}, allAllow, false, false},
        {"a deferred allow", {ruleOn("/home/u/.ssh/**", Decision::deferred(ImmediateAction::allow))}, allAllow, false,
         false},
        {"an alerting allow", {alerting(ruleOn("/home/u/.ssh/**", Decision::allow()))}, allAllow, false, false},
        {"a deny for one team", {makeTeamRule("TEAM123456", PathPattern::glob("/home/u/.ssh/**"), denied)}, allAllow,
         false, false},
        {"a deny for one process", {makeProcessRule("/usr/bin/evil", PathPattern::glob("/home/u/.ssh/*"), denied)},
         allAllow, false, false},
        {"a deny of writes only", {writesOnly(ruleOn("/home/u/.ssh/id_*", denied))}, allAllow, false, false},
        {"a deny for unsigned code", {forCategory(ruleOn("/home/u/.ssh/id_rsa", denied), SigningCategory::unsigned_)},
         allAllow, false, false},
        {"a deny by expression", {makeRule(PathPattern::regex(".*/id_[a-z]+"), denied)}, allAllow, false, false},
        {"a deny shadowed by a more specific allow",
         {ruleOn("/home/u/.ssh/**", denied), ruleOn("/home/u/.ssh/id_rsa", Decision::allow())}, allAllow, false,
         false},
        {"a deny elsewhere", {ruleOn("/etc/**", denied)}, allAllow, false, true},
        {"a deny of everything", {makeRule(PathPattern::any(), denied)}, allAllow, false, false},
        {"untrusted default blocks",
         {},
         {DefaultHandling::allow, DefaultHandling::allow, DefaultHandling::block},
         false,
         false},
        {"signed default defers",
         {},
         {DefaultHandling::allow, DefaultHandling::pendingAllow, DefaultHandling::allow},
         false,
         false},
        {"unknown signer default defers",
         {},
         {DefaultHandling::pendingBlock, DefaultHandling::allow, DefaultHandling::allow},
         false,
         false},
        {"paused", {}, allAllow, true, false},
    };
    for (const EveryProcessCase& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        // A fresh cache per case, so no rule, handling or pause leaks between scenarios.
        ExtensionRuleCache cache;
        cache.setDefaultHandling(scenario.handlings.defaultHandling, scenario.handlings.signedDefaultHandling,
                                 scenario.handlings.untrustedDefaultHandling);
        pushRules(cache, scenario.rules);
        cache.setProtectionPaused(scenario.paused);
        // The snapshot is pinned only after handlings, rules and pause are all set.
        const RuleSnapshot snapshot = cache.pin();
        EXPECT_EQ(snapshot.allowsEveryProcess(secretKey), scenario.secretAllowed);
        // plainNote is expected to be allowed only when every default allows, nothing is paused
        // and the lone rule is not a deny of any path. For example, in "untrusted default blocks"
        // the handlings differ from allAllow, so plainNote is refused.
        const bool everyDefaultAllows = scenario.handlings == allAllow && !scenario.paused;
        // Of all the cases, only "a deny of everything" makes this true.
        const bool everythingDenied = scenario.rules.size() == 1 && scenario.rules[0].targetPattern.isAny() &&
                                      scenario.rules[0].action == denied;
        EXPECT_EQ(snapshot.allowsEveryProcess(plainNote), everyDefaultAllows && !everythingDenied);
    }
}

TEST(AllowsEveryProcessTests, NothingIsAllowedToEveryoneWithoutASyncedRuleSet) {
    ExtensionRuleCache cache;
    cache.setDefaultHandling(DefaultHandling::allow);
    // Even with an allow default, nothing is free before any rule push. An empty push counts as a
    // synced set, and clearing returns the cache to the unsynced state.
    EXPECT_FALSE(cache.pin().allowsEveryProcess(plainNote));
    pushRules(cache, {});
    EXPECT_TRUE(cache.pin().allowsEveryProcess(plainNote));
    cache.didRequestClearRulesAndDecisions();
    EXPECT_FALSE(cache.pin().allowsEveryProcess(plainNote));
}

// Every change that could take a file's freedom away asks for the kernel's
// cache, and with it the files it no longer asks about, to be cleared.
TEST(AllowsEveryProcessTests, EveryKindOfPolicyChangeAsksForTheKernelCacheToBeCleared) {
    ExtensionRuleCache cache;
    int clears = 0;
    // Counts how often the cache asks for the kernel cache to be cleared.
    cache.setOnESCacheShouldClear([&clears] { ++clears; });
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"rules", [&] { pushRules(cache, {ruleOn("/home/u/.ssh/**", Decision::deny())}); }},
        {"default handlings", [&] { cache.setDefaultHandling(DefaultHandling::block); }},
        {"pause", [&] { cache.setProtectionPaused(true); }},
        {"resume", [&] { cache.setProtectionPaused(false); }},
        {"clear", [&] { cache.didRequestClearRulesAndDecisions(); }},
    };
    // The changes run in order on one cache, so resume follows pause. Each must fire exactly one
    // clear, neither skipping nor repeating it.
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const int before = clears;
        change.change();
        EXPECT_EQ(clears, before + 1);
    }
}

} // namespace
