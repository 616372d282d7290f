// One published state of the extension's policy: the compiled rule set, the
// default handlings, the pause switch, and the generation that names this
// combination. Immutable once pinned. The handler pins one per event and
// takes everything about that event from it (which facts of the process to
// read, the quick answer, the full evaluation), so a push landing meanwhile
// cannot decide the event with facts gathered for other rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "xpc/rules/CompiledRuleSet.hpp"
#include "xpc/rules/DefaultHandlings.hpp"

namespace pellmark {

struct RuleSnapshot {
    // Absent before the first installation and after a clear: evaluations
    // then fail open.
    std::shared_ptr<const CompiledRuleSet> ruleSet;
    DefaultHandlings handlings;
    bool isProtectionPaused = false;
    std::uint64_t generation = 0;

    // What the handler must compute for an EvaluationContext. Without a
    // usable rule set all three are true, so that nothing is left out.
    bool hasIdentityRules() const { return !ruleSet || ruleSet->hasIdentityRules(); }
    bool hasSigningCategoryRules() const { return !ruleSet || ruleSet->hasSigningCategoryRules(); }
    bool needsRefinedSignerType() const { return !ruleSet || ruleSet->needsRefinedSignerType(); }

    // Whether evaluating an access to `targetPath` allows it, reusably, for
    // every process and operation: a synced rule set, no pause (its answers
    // last only until the pause ends), every default handling `allow` and
    // no rule that could answer otherwise (CompiledRuleSet::onlyAllowsQuietly).
    bool allowsEveryProcess(std::string_view targetPath) const {
        const auto allows = [](DefaultHandling handling) { return handling == DefaultHandling::allow; };
        return ruleSet && !isProtectionPaused && allows(handlings.defaultHandling) &&
               allows(handlings.signedDefaultHandling) && allows(handlings.untrustedDefaultHandling) &&
               ruleSet->onlyAllowsQuietly(targetPath);
    }
};

} // namespace pellmark
