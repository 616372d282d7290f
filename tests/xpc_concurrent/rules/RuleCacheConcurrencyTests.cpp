// Evaluations run on the event threads while pushes, default handlings and
// pauses arrive on the daemon's connection. Each evaluation must decide from
// one whole policy, and no answer computed from a replaced policy may be
// served once the replacement is in place.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "xpc/rules/ExtensionRuleCacheTestAccess.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// The process and target the rules below are about; the target lies under "/home/u/.ssh/".
const std::string ssh = "/usr/bin/ssh";
const std::string key = "/home/u/.ssh/id_rsa";

// Same target with opposite decisions, so the rule that answers shows which rule set was in force.
// sshEverything fits ssh on any target.
const Rule denyKeys = makeRule(PathPattern::glob("/home/u/.ssh/**"), Decision::deny());
const Rule allowKeys = makeRule(PathPattern::glob("/home/u/.ssh/**"), Decision::allow());
const Rule sshEverything = makeProcessRule(ssh, PathPattern::any(), Decision::allow());

} // namespace

// A policy pinned before a replacement still decides, but nothing it decides may enter the
// decision cache, and the next evaluate answers from the replacement.
TEST(RuleCacheConcurrencyTests, AnAnswerDecidedFromAReplacedPolicyIsNeverStored) {
    const EvaluationContext read = makeContext(ssh, key);
    const EvaluationContext other = makeContext(ssh, "/etc/hosts");
    const struct {
        const char* name;
        void (*replace)(ExtensionRuleCache&);
        EvaluationResult afterwards;
    } cases[] = {
        {"new rule set", [](ExtensionRuleCache& cache) { pushRules(cache, {allowKeys}); }, ruleResult(allowKeys)},
        {"new default handlings",
         [](ExtensionRuleCache& cache) { cache.setDefaultHandling(DefaultHandling::allow); }, ruleResult(denyKeys)},
        {"pause", [](ExtensionRuleCache& cache) { cache.setProtectionPaused(true); }, pausedResult},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExtensionRuleCache cache;
        cache.setDefaultHandling(DefaultHandling::block);
        pushRules(cache, {denyKeys});

        // Pinned before the replacement, so decideAndRemember works from the old policy: denyKeys
        // for the key, and the "block" default, a deny, for "/etc/hosts".
        const auto policy = ExtensionRuleCacheTestAccess::pin(cache);
        c.replace(cache);
        EXPECT_EQ(ExtensionRuleCacheTestAccess::decideAndRemember(cache, policy, read), ruleResult(denyKeys));
        EXPECT_EQ(ExtensionRuleCacheTestAccess::decideAndRemember(cache, policy, other),
                  defaultResult(Decision::deny()));
        // Zero entries after two decisions proves that neither stale answer was stored.
        EXPECT_EQ(cache.decisionCacheCount(), 0u);
        // New default handlings leave the key's answer at denyKeys, because a rule that fits
        // decides before any default.
        EXPECT_EQ(cache.evaluate(read), c.afterwards);
    }
}

TEST(RuleCacheConcurrencyTests, EvaluationsDuringPushesSeeOneWholePolicy) {
    ExtensionRuleCache cache;
    const std::vector<Rule> setA{denyKeys};
    // In rank order, so that the first rule that fits is the one that decides.
    const std::vector<Rule> setB{sshEverything, allowKeys};
    pushRules(cache, setA);

    const std::vector<EvaluationContext> accesses = {makeContext(ssh, key), makeContext("/bin/cat", key),
                                                     makeContext("/bin/cat", "/etc/hosts"),
                                                     makeContext(ssh, "/etc/hosts", FileOperation::write)};
    // Every answer either policy can give, under either handling.
    const auto possible = [&](const EvaluationContext& access) {
        std::vector<EvaluationResult> results;
        for (const auto* rules : {&setA, &setB}) {
            bool matched = false;
            for (const Rule& rule : *rules) {
                // Only exact process paths and the one target prefix are checked, which covers
                // every rule in setA and setB.
                const bool processFits = rule.processPattern.isAny() || rule.processPattern.pattern() == access.processPath;
                const bool targetFits = rule.targetPattern.isAny() || access.targetPath.starts_with("/home/u/.ssh/");
                if (processFits && targetFits) {
                    results.push_back(ruleResult(rule));
                    matched = true;
                    break;
                }
            }
            // When no rule fits, either of the two default answers this test accepts is allowed.
            if (!matched) {
                results.push_back(defaultResult(Decision::deferred(ImmediateAction::allow)));
                results.push_back(defaultResult(Decision::deny()));
            }
        }
        return results;
    };

    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> evaluators;
    for (int t = 0; t < 4; ++t) {
        evaluators.emplace_back([&, t] {
            // Each thread starts at its own offset into accesses. done only ends the loop, and
            // nothing else is read through it.
            for (std::size_t i = t; !done.load(std::memory_order_relaxed); ++i) {
                const EvaluationContext& access = accesses[i % accesses.size()];
                // A cache hit is checked as strictly as a fresh evaluation, so a stale stored
                // answer also counts as unexpected.
                std::optional<EvaluationResult> result =
                    cache.checkCache(access.processPath, access.targetPath, access.operation);
                if (!result) result = cache.evaluate(access);
                const std::vector<EvaluationResult> allowed = possible(access);
                if (std::find(allowed.begin(), allowed.end(), *result) == allowed.end()) ++unexpected;
            }
        });
    }
    // Sixty rounds alternate the two rule sets and the default handlings, so the evaluators keep
    // meeting policy changes while they run.
    for (int round = 0; round < 60; ++round) {
        pushRules(cache, round % 2 == 0 ? setB : setA, 1 + round % 3);
        cache.didReceiveDefaultHandling(round % 3 == 0 ? DefaultHandling::block : DefaultHandling::pendingAllow,
                                        DefaultHandling::pendingAllow, DefaultHandling::pendingBlock);
    }
    // The final policy: set A with the plain default "block".
    pushRules(cache, setA);
    cache.setDefaultHandling(DefaultHandling::block, DefaultHandling::pendingAllow, DefaultHandling::pendingBlock);
    // Let the evaluators run on the final policy for a while, then stop.
    for (int i = 0; i < 2000; ++i) cache.evaluate(accesses[i % accesses.size()]);
    done = true;
    for (auto& thread : evaluators) thread.join();

    EXPECT_EQ(unexpected.load(), 0);
    // The final policy is set A with "block". cat on the key still hits denyKeys, whose process
    // pattern fits any process, and both "/etc/hosts" accesses, the read and the write, get the
    // deny default.
    EXPECT_EQ(cache.evaluate(accesses[0]), ruleResult(denyKeys));
    EXPECT_EQ(cache.evaluate(accesses[1]), ruleResult(denyKeys));
    EXPECT_EQ(cache.evaluate(accesses[2]), defaultResult(Decision::deny()));
    EXPECT_EQ(cache.evaluate(accesses[3]), defaultResult(Decision::deny()));
}
