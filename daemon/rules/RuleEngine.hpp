// Picks the action of the highest-priority rule whose target pattern
// matches an event's target path. Only the target pattern decides whether
// a rule applies: the rule's process identity, operation and signing
// category are not consulted, so this is no substitute for the extension's
// evaluation. Nothing in the daemon calls it. No state; any thread.
#pragma once

#include <vector>

#include "core/model/Decision.hpp"
#include "core/model/ESEventInfo.hpp"
#include "core/model/Rule.hpp"

namespace pellmark {

class RuleEngine {
public:
    // Rules ranked by Rule::hasHigherPriority, equal ones in the order
    // given; allow when no rule matches.
    Decision evaluate(const ESEventInfo& event, const std::vector<Rule>& rules) const;
};

} // namespace pellmark
