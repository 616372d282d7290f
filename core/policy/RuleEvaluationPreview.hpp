// What-if answers for the rule editor: which decision the existing rules
// give one access today, and whether a proposed rule would apply and win.
// Winners follow rule precedence; with no applicable rule the answer is
// allow, whatever the default handling says. Patterns are matched
// case-sensitively against the paths exactly as given (nothing is
// normalised); regular expressions run under ICU's time limit. Pure
// functions, safe from any thread; nothing is cached.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/model/FileOperation.hpp"
#include "core/model/Rule.hpp"
#include "core/policy/ProcessIdentity.hpp"
#include "core/policy/RuleEvaluationResult.hpp"

namespace pellmark::RuleEvaluationPreview {

// Rules are matched by operation and target only: their process
// constraints and signing categories are ignored. The order of the
// existing rules breaks complete ties, and the new rule stands last.
RuleEvaluationResult evaluate(std::string_view targetPath, FileOperation operation,
                              const std::vector<Rule>& existingRules, const std::optional<Rule>& newRule);

// Rules are matched by operation, signing category, process and target.
RuleEvaluationResult evaluate(const ProcessIdentity& identity, std::string_view targetPath, FileOperation operation,
                              const std::vector<Rule>& existingRules, const std::optional<Rule>& newRule);

// A rule for `any` applies to every request; a request for `any` is met
// only by rules for `any`.
bool ruleMatches(const Rule& rule, std::string_view targetPath, FileOperation operation);

// Only the rule's most specific identity constraint is judged; an identity
// without a signer class is admitted only by the category `any`.
bool ruleMatches(const Rule& rule, const ProcessIdentity& identity, std::string_view targetPath,
                 FileOperation operation);

} // namespace pellmark::RuleEvaluationPreview
