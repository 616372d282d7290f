/*
 * Ranks references to the given rules by priority and returns the action of the first whose target
 * pattern matches the event's target path, or allow when none does.
 */
#include "daemon/rules/RuleEngine.hpp"

#include <algorithm>
#include <functional>

#include "core/policy/GlobMatcher.hpp"

namespace pellmark {

namespace {

bool targetMatches(const PathPattern& pattern, const std::string& targetPath) {
    switch (pattern.kind()) {
    case PathPattern::Kind::any:
        return true;
    case PathPattern::Kind::glob:
        return GlobMatcher::matches(pattern.pattern(), targetPath);
    case PathPattern::Kind::regex:
        return GlobMatcher::matchesRegex(pattern.pattern(), targetPath);
    }
    // A kind outside the enum matches nothing.
    return false;
}

} // namespace

Decision RuleEngine::evaluate(const ESEventInfo& event, const std::vector<Rule>& rules) const {
    // References avoid copying rules and leave the caller's vector in its order.
    std::vector<std::reference_wrapper<const Rule>> ranked(rules.begin(), rules.end());
    // stable_sort keeps equal-priority rules in the given order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Rule& lhs, const Rule& rhs) { return Rule::hasHigherPriority(lhs, rhs); });
    for (const Rule& rule : ranked) {
        if (targetMatches(rule.targetPattern, event.targetPath)) return rule.action;
    }
    return Decision::allow();
}

} // namespace pellmark
