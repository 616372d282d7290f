#include "xpc/rules/CompiledRuleSet.hpp"

#include <algorithm>

namespace pellmark {

namespace {

CompiledRuleSet::Tiers rankedTiers(std::vector<Rule> rules) {
    CompiledRuleSet::Tiers tiers;
    for (Rule& rule : rules) {
        CompiledRule compiled = CompiledRule::compile(std::move(rule));
        tiers[compiled.tier - 1].push_back(std::move(compiled));
    }
    for (auto& tier : tiers) {
        std::stable_sort(tier.begin(), tier.end(), [](const CompiledRule& lhs, const CompiledRule& rhs) {
            return Rule::hasHigherPriority(lhs.rule, rhs.rule, lhs.specificityScore, rhs.specificityScore);
        });
    }
    return tiers;
}

std::array<CompiledRuleSet::CandidateLists, CompiledRule::tierCount> candidateLists(
    const CompiledRuleSet::Tiers& tiers) {
    std::array<CompiledRuleSet::CandidateLists, CompiledRule::tierCount> lists;
    for (std::size_t tier = 0; tier < tiers.size(); ++tier) {
        for (std::size_t bucket = 0; bucket < CandidateRuleBucketKey::bucketCount; ++bucket) {
            const CandidateRuleBucketKey key = CandidateRuleBucketKey::at(bucket);
            for (std::size_t position = 0; position < tiers[tier].size(); ++position) {
                const Rule& rule = tiers[tier][position].rule;
                // The bucket of `any` holds only rules of `any`: a rule for
                // reads says nothing about an access of unknown kind.
                const bool operationFits = rule.operation == FileOperation::any || rule.operation == key.operation;
                if (operationFits && matches(rule.signingCategory, key.signerType)) {
                    lists[tier][bucket].push_back(static_cast<std::uint32_t>(position));
                }
            }
        }
    }
    return lists;
}

void count(CompiledRuleSet::PatternStatistics& statistics, const GlobMatcher::CompiledPattern& pattern) {
    using Case = GlobMatcher::CompiledPattern::Case;
    switch (pattern.patternCase()) {
    case Case::exact: ++statistics.exact; break;
    case Case::recursivePrefix:
    case Case::directoryPrefix: ++statistics.prefix; break;
    case Case::extensionSuffix:
    case Case::filename: ++statistics.suffix; break;
    case Case::componentWildcard:
    case Case::recursiveWildcard: ++statistics.infix; break;
    case Case::glob: ++statistics.glob; break;
    case Case::regex: ++statistics.regex; break;
    case Case::any: break;
    }
}

} // namespace

std::shared_ptr<const CompiledRuleSet> CompiledRuleSet::compile(std::vector<Rule> rules) {
    const std::size_t ruleCount = rules.size();
    return std::shared_ptr<const CompiledRuleSet>(new CompiledRuleSet(rankedTiers(std::move(rules)), ruleCount));
}

CompiledRuleSet::CompiledRuleSet(Tiers tiers, std::size_t ruleCount)
    : tiers_(std::move(tiers)), candidates_(candidateLists(tiers_)), fastPaths_(tiers_), ruleCount_(ruleCount) {
    for (const auto& tier : tiers_) {
        for (const CompiledRule& compiled : tier) {
            if (compiled.tier < CompiledRule::pathTier) hasIdentityRules_ = true;
            const SigningCategory category = compiled.rule.signingCategory;
            if (category != SigningCategory::any) hasSigningCategoryRules_ = true;
            if (category == SigningCategory::appleSigned || category == SigningCategory::thirdPartySigned) {
                needsRefinedSignerType_ = true;
            }
            if (compiled.targetPattern) count(patternStatistics_, *compiled.targetPattern);
        }
    }
}

std::optional<MatchedRuleResult> CompiledRuleSet::scan(const EvaluationContext& context,
                                                       std::optional<UndecidedRuleMatch>* undecided) const {
    const std::size_t bucket = CandidateRuleBucketKey{context.operation, context.signerType}.index();
    for (std::size_t tier = 0; tier < tiers_.size(); ++tier) {
        const std::vector<CompiledRule>& rules = tiers_[tier];
        for (const std::uint32_t position : candidates_[tier][bucket]) {
            const CompiledRule& compiled = rules[position];
            const MatchOutcome outcome = compiled.match(context);
            if (outcome == MatchOutcome::noMatch) continue;
            if (outcome == MatchOutcome::timedOut) {
                const bool applies = compiled.appliesWhenUndecided();
                if (undecided && !*undecided) *undecided = UndecidedRuleMatch{compiled.rule.id, applies};
                if (!applies) continue;
            }
            const UUID& id = compiled.rule.id;
            return MatchedRuleResult{compiled.rule.action,
                                     compiled.isGlobal ? DecisionSource::globalRule(id) : DecisionSource::rule(id),
                                     true};
        }
    }
    return std::nullopt;
}

} // namespace pellmark
