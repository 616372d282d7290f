// The rule engine's answer to one access: the decision, why, and whether
// the kernel may remember it.
#pragma once

#include "core/model/Decision.hpp"
#include "core/model/DecisionSource.hpp"

namespace pellmark {

struct EvaluationResult {
    Decision decision;
    DecisionSource source;
    bool shouldCacheKernelDecision;

    // A user decision is still due.
    bool needsDecision() const { return decision.isDeferredOutcome(); }

    bool operator==(const EvaluationResult&) const = default;
};

// The answer of the first rule that matched.
struct MatchedRuleResult {
    Decision action;
    DecisionSource source;
    bool shouldCacheKernelDecision;

    bool operator==(const MatchedRuleResult&) const = default;
};

} // namespace pellmark
