// What a proposed rule would change for one access: the decision the
// existing rules give, the decision once the new rule is added, and which
// rule decides today. Only kept in memory.
#pragma once

#include <optional>

#include "core/model/Decision.hpp"
#include "core/model/Rule.hpp"

namespace pellmark {

struct RuleEvaluationResult {
    Decision currentDecision = Decision::allow();
    // Equal to currentDecision when there is no new rule or it does not apply.
    Decision newDecision = Decision::allow();
    // The winner among the existing rules; never the new rule.
    std::optional<Rule> matchingRule;
    bool newRuleWillMatch = false;
    // The winner once the new rule is added carries the new rule's id.
    bool newRuleWillWin = false;

    // Deferred decisions differ by their immediate action too.
    bool outcomeChanged() const { return currentDecision != newDecision; }

    bool operator==(const RuleEvaluationResult&) const = default;
};

} // namespace pellmark
