// Builders for rule-engine tests: rules with plain defaults that tests
// change field by field, contexts, and pushes through the real binary
// property-list path in a given number of chunks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "core/model/Rule.hpp"
#include "xpc/rules/ExtensionRuleCache.hpp"

namespace pellmark::testing {

inline Rule makeRule(PathPattern target, Decision action) {
    return Rule{.id = UUID::random(), .targetPattern = std::move(target), .action = action};
}

inline Rule makeProcessRule(std::string processGlob, PathPattern target, Decision action) {
    Rule rule = makeRule(std::move(target), action);
    rule.processPattern = PathPattern::glob(std::move(processGlob));
    return rule;
}

// A rule for every process on the targets under a glob, limited to one
// signing category when given.
inline Rule ruleOn(const std::string& glob, Decision action, SigningCategory category = SigningCategory::any) {
    Rule rule = makeRule(PathPattern::glob(glob), action);
    rule.signingCategory = category;
    return rule;
}

inline Rule makeTeamRule(std::string teamId, PathPattern target, Decision action) {
    Rule rule = makeRule(std::move(target), action);
    rule.matchTeamId = std::move(teamId);
    return rule;
}

inline EvaluationContext makeContext(std::string processPath, std::string targetPath,
                                     FileOperation operation = FileOperation::read) {
    return EvaluationContext{.processPath = std::move(processPath),
                             .targetPath = std::move(targetPath),
                             .operation = operation};
}

// The binary property list of the rules cut into `chunkCount` pieces.
inline std::vector<Bytes> ruleChunks(const std::vector<Rule>& rules, std::size_t chunkCount) {
    const Bytes data = bplist::encode(rules);
    std::vector<Bytes> chunks;
    const std::size_t size = (data.size() + chunkCount - 1) / chunkCount;
    for (std::size_t i = 0; i < chunkCount; ++i) {
        const std::size_t begin = std::min(data.size(), i * size);
        const std::size_t end = std::min(data.size(), begin + size);
        chunks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(begin),
                            data.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return chunks;
}

inline void pushRules(ExtensionRuleCache& cache, const std::vector<Rule>& rules, std::size_t chunkCount = 1) {
    const std::vector<Bytes> chunks = ruleChunks(rules, chunkCount);
    const auto total = static_cast<std::int32_t>(chunks.size());
    for (std::int32_t index = 0; index < total; ++index) cache.didReceiveRulesChunk(chunks[index], index, total);
    cache.didCompleteSyncRules();
}

inline EvaluationResult ruleResult(const Rule& rule) {
    return EvaluationResult{rule.action,
                            rule.isGlobal() ? DecisionSource::globalRule(rule.id) : DecisionSource::rule(rule.id), true};
}

inline EvaluationResult defaultResult(Decision decision) {
    return EvaluationResult{decision, DecisionSource::categoryDefault(), true};
}

inline const EvaluationResult failOpenResult{Decision::allow(), DecisionSource::failOpen(), false};
inline const EvaluationResult pausedResult{Decision::allow(), DecisionSource::protectionPaused(), true};

} // namespace pellmark::testing
