// Reaches the rule cache's internals for tests: the published snapshot, and
// the steps of one evaluation taken apart so that a test can put a push
// between pinning a policy and storing the answer decided from it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "xpc/rules/ExtensionRuleCache.hpp"

namespace pellmark {

class ExtensionRuleCacheTestAccess {
public:
    using Policy = RuleSnapshot;

    static Policy pin(ExtensionRuleCache& cache) {
        std::lock_guard lock(cache.mutex_);
        return cache.pinLocked();
    }

    // Runs `hook` right after each snapshot pin() takes; empty to stop.
    // Only while no evaluation runs.
    static void onPolicyRead(ExtensionRuleCache& cache, ExtensionRuleCache::Callback hook) {
        cache.onPolicyRead_ = std::move(hook);
    }

    static std::shared_ptr<const CompiledRuleSet> ruleSet(ExtensionRuleCache& cache) { return pin(cache).ruleSet; }

    // The second half of evaluate() on a policy pinned earlier.
    static EvaluationResult decideAndRemember(ExtensionRuleCache& cache, const Policy& policy,
                                              const EvaluationContext& context) {
        std::optional<UndecidedRuleMatch> undecided;
        const EvaluationResult result = ExtensionRuleCache::decide(policy, context, undecided);
        cache.remember(policy, ExtensionRuleCache::keyFor(context, *policy.ruleSet), result);
        return result;
    }
};

} // namespace pellmark
