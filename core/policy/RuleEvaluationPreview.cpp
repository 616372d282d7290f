/*
 * Predicts which decision the existing rules give for one access, and how adding one candidate
 * rule would change it. Each evaluate overload builds a predicate, either path and operation alone
 * or also the process identity, and hands it to evaluateWith. That function picks the winner among
 * the existing rules, then again with the candidate appended. Winners are chosen by
 * specificityScore and Rule::hasHigherPriority.
 */
#include "core/policy/RuleEvaluationPreview.hpp"

#include <functional>

#include "core/policy/CompiledSigningIdPattern.hpp"
#include "core/policy/GlobMatcher.hpp"

namespace pellmark::RuleEvaluationPreview {

namespace {

using Applies = std::function<bool(const Rule&)>;

bool operationApplies(FileOperation ruleOperation, FileOperation requested) {
    return ruleOperation == FileOperation::any || ruleOperation == requested;
}

// An empty glob or expression applies to every path here.
bool patternApplies(const PathPattern& pattern, std::string_view path) {
    // Kind any matches every path.
    switch (pattern.kind()) {
    case PathPattern::Kind::any: return true;
    case PathPattern::Kind::glob: return pattern.pattern().empty() || GlobMatcher::matches(pattern.pattern(), path);
    case PathPattern::Kind::regex: return pattern.pattern().empty() || GlobMatcher::matchesRegex(pattern.pattern(), path);
    }
    return false;
}

bool signingIdApplies(const SigningIdMatch& match, const std::optional<std::string>& signingId) {
    // A process without a signing id never matches, whether the rule asks for an exact id or a
    // pattern.
    if (!signingId) return false;
    if (match.kind() == SigningIdMatch::Kind::exact) return *signingId == match.value();
    // Compiled on each call; a pattern that does not compile matches nothing.
    const std::optional<CompiledSigningIdPattern> pattern = CompiledSigningIdPattern::compile(match.value());
    return pattern && pattern->matches(*signingId);
}

template <class T>
bool equalWhenPresent(const std::optional<T>& actual, const T& required) {
    // An absent actual value never satisfies a required one.
    return actual && *actual == required;
}

// Only the first identity constraint the rule carries is examined.
bool identityApplies(const Rule& rule, const ProcessIdentity& identity) {
    // Checked in the order cdhash, binary hash, signing ID, team ID, certificate hash, process
    // path. A rule with a cdhash is decided on the cdhash alone, even if its team id would not
    // match.
    if (rule.matchCdhash) return equalWhenPresent(identity.cdhash, *rule.matchCdhash);
    if (rule.matchBinaryHash) return equalWhenPresent(identity.binaryHash, *rule.matchBinaryHash);
    if (rule.signingIdMatch) return signingIdApplies(*rule.signingIdMatch, identity.signingId);
    if (rule.matchTeamId) return equalWhenPresent(identity.teamId, *rule.matchTeamId);
    if (rule.matchCertificateHash) return equalWhenPresent(identity.certificateHash, *rule.matchCertificateHash);
    // A rule for any process matches even when the identity has no process path; otherwise the
    // path must be known and must match.
    if (rule.processPattern.isAny()) return true;
    return identity.processPath && patternApplies(rule.processPattern, *identity.processPath);
}

// The highest-ranked applicable rule; on a complete tie the earlier one,
// as a stable sort would leave it.
const Rule* winner(const std::vector<const Rule*>& rules, const Applies& applies) {
    // Only a strictly higher priority replaces `best`. bestScore is ignored until the first
    // applicable rule is found.
    const Rule* best = nullptr;
    int bestScore = 0;
    for (const Rule* rule : rules) {
        if (!applies(*rule)) continue;
        const int score = rule->specificityScore();
        if (!best || Rule::hasHigherPriority(*rule, *best, score, bestScore)) {
            best = rule;
            bestScore = score;
        }
    }
    return best;
}

RuleEvaluationResult evaluateWith(const Applies& applies, const std::vector<Rule>& existingRules,
                                  const std::optional<Rule>& newRule) {
    // Pointers into existingRules, and later newRule; they are valid only for the duration of this
    // call.
    std::vector<const Rule*> rules;
    rules.reserve(existingRules.size() + 1);
    for (const Rule& rule : existingRules) rules.push_back(&rule);

    RuleEvaluationResult result;
    // When no rule applies, currentDecision and matchingRule keep the values RuleEvaluationResult
    // starts with.
    if (const Rule* current = winner(rules, applies)) {
        result.currentDecision = current->action;
        result.matchingRule = *current;
    }
    // Starts equal, so the early return below reports no change.
    result.newDecision = result.currentDecision;
    if (!newRule || !applies(*newRule)) return result;

    // Appended last, so on a complete tie an existing rule keeps winning. `next` is never null
    // here because the new rule applies.
    rules.push_back(&*newRule);
    const Rule* next = winner(rules, applies);
    result.newDecision = next->action;
    result.newRuleWillMatch = true;
    // Compared by id, so an existing rule that shares the new rule's id also counts as the new
    // rule winning.
    result.newRuleWillWin = next->id == newRule->id;
    return result;
}

} // namespace

// Ignores the process identity and signing category entirely.
bool ruleMatches(const Rule& rule, std::string_view targetPath, FileOperation operation) {
    return operationApplies(rule.operation, operation) && patternApplies(rule.targetPattern, targetPath);
}

bool ruleMatches(const Rule& rule, const ProcessIdentity& identity, std::string_view targetPath,
                 FileOperation operation) {
    // All four conditions must hold: operation, signing category, the first identity constraint,
    // and the target path.
    return operationApplies(rule.operation, operation) && matches(rule.signingCategory, identity.signerType) &&
           identityApplies(rule, identity) && patternApplies(rule.targetPattern, targetPath);
}

RuleEvaluationResult evaluate(std::string_view targetPath, FileOperation operation,
                              const std::vector<Rule>& existingRules, const std::optional<Rule>& newRule) {
    return evaluateWith([&](const Rule& rule) { return ruleMatches(rule, targetPath, operation); }, existingRules,
                        newRule);
}

RuleEvaluationResult evaluate(const ProcessIdentity& identity, std::string_view targetPath, FileOperation operation,
                              const std::vector<Rule>& existingRules, const std::optional<Rule>& newRule) {
    return evaluateWith([&](const Rule& rule) { return ruleMatches(rule, identity, targetPath, operation); },
                        existingRules, newRule);
}

} // namespace pellmark::RuleEvaluationPreview
