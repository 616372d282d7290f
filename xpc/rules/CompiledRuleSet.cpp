/*
 * Builds the immutable rule set. Rules are split by tier, stably ranked inside each tier and
 * compiled in place. The tier starts, per-rank bucket masks, target index and fast-path profiles
 * are then derived from those tiers. A rule's rank is its place in the tiers laid end to end, and
 * each per-rank table is filled by walking the tiers in that order. That keeps the tables aligned
 * with ruleOfRank().
 */
#include "xpc/rules/CompiledRuleSet.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace pellmark {

namespace {

CompiledRuleSet::Tiers rankedTiers(std::vector<Rule> rules) {
    // Rules are ranked by position and then compiled straight into their
    // places: a compiled rule is large, and moving it about would cost more
    // than ranking does.
    std::vector<RulePrecedence> precedences;
    precedences.reserve(rules.size());
    std::array<std::vector<std::uint32_t>, CompiledRule::tierCount> positions;
    for (std::uint32_t position = 0; position < rules.size(); ++position) {
        precedences.push_back(rules[position].precedence());
        positions[CompiledRule::tierOf(rules[position]) - 1].push_back(position);
    }
    CompiledRuleSet::Tiers tiers;
    for (std::size_t tier = 0; tier < tiers.size(); ++tier) {
        // Stable: on a full tie the rule pushed first goes first.
        std::stable_sort(positions[tier].begin(), positions[tier].end(), [&](std::uint32_t lhs, std::uint32_t rhs) {
            return precedences[lhs].isHigherThan(precedences[rhs]);
        });
        tiers[tier].reserve(positions[tier].size());
        for (const std::uint32_t position : positions[tier]) {
            // Each position sits in exactly one tier list, so every rule is moved out of `rules`
            // once. The score already computed for ranking is passed on, so it is not worked out
            // again.
            tiers[tier].push_back(
                CompiledRule::compile(std::move(rules[position]), precedences[position].specificityScore));
        }
    }
    return tiers;
}

std::size_t compiledCount(const CompiledRuleSet::Tiers& tiers) {
    std::size_t count = 0;
    for (const auto& tier : tiers) count += tier.size();
    return count;
}

std::array<std::uint32_t, CompiledRule::tierCount + 1> tierStarts(const CompiledRuleSet::Tiers& tiers) {
    std::array<std::uint32_t, CompiledRule::tierCount + 1> starts{};
    for (std::size_t tier = 0; tier < tiers.size(); ++tier) {
        // starts[t] is the rank of the first rule of tier t+1, and the last entry is the total.
        // For tier sizes 2, 0, 3, the starts begin 0, 2, 2, 5.
        starts[tier + 1] = starts[tier] + static_cast<std::uint32_t>(tiers[tier].size());
    }
    return starts;
}

// The bucket of `any` holds only rules of `any`: a rule for reads says
// nothing about an access of unknown kind.
bool fitsBucket(const RuleFacts& rule, CandidateRuleBucketKey key) {
    const bool operationFits = rule.operation == FileOperation::any || rule.operation == key.operation;
    return operationFits && matches(rule.signingCategory, key.signerType);
}

std::uint32_t bucketMask(const RuleFacts& rule) {
    static_assert(CandidateRuleBucketKey::bucketCount <= 32, "one bit per bucket");
    std::uint32_t mask = 0;
    // Tries each of the 18 bucket keys; bit b set means the rule fits the bucket whose index() is
    // b.
    for (std::size_t bucket = 0; bucket < CandidateRuleBucketKey::bucketCount; ++bucket) {
        if (fitsBucket(rule, CandidateRuleBucketKey::at(bucket))) mask |= std::uint32_t{1} << bucket;
    }
    return mask;
}

std::vector<std::uint32_t> bucketMasks(const CompiledRuleSet::Tiers& tiers) {
    // A mask depends on the operation and the signing category alone, of
    // which there are a few dozen pairs: each is worked out once.
    std::map<std::pair<FileOperation, SigningCategory>, std::uint32_t> masksByKind;
    std::vector<std::uint32_t> masks;
    masks.reserve(compiledCount(tiers));
    // Walks the tiers in rank order, so masks[rank] belongs to ruleOfRank(rank).
    for (const auto& tier : tiers) {
        for (const CompiledRule& compiled : tier) {
            const RuleFacts& rule = compiled.rule;
            // try_emplace inserts 0 only for a new pair. The mask is worked out for that new pair,
            // and later rules with the same pair reuse it.
            const auto [known, added] = masksByKind.try_emplace({rule.operation, rule.signingCategory}, 0);
            if (added) known->second = bucketMask(rule);
            masks.push_back(known->second);
        }
    }
    return masks;
}

RuleTargetIndex targetIndex(const CompiledRuleSet::Tiers& tiers) {
    std::vector<RuleTargetKey> keys;
    keys.reserve(compiledCount(tiers));
    for (const auto& tier : tiers) {
        for (const CompiledRule& compiled : tier) keys.push_back(RuleTargetKey::of(compiled.targetPattern));
    }
    return RuleTargetIndex(std::move(keys));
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
    // The rule count is taken before the move. The constructor is private, so the object is built
    // with new and handed straight to shared_ptr.
    return std::shared_ptr<const CompiledRuleSet>(new CompiledRuleSet(rankedTiers(std::move(rules)), ruleCount));
}

// Every later initializer reads tiers_. That works only because tiers_ is declared first and so is
// initialized first.
CompiledRuleSet::CompiledRuleSet(Tiers tiers, std::size_t ruleCount)
    : tiers_(std::move(tiers)),
      tierStarts_(tierStarts(tiers_)),
      bucketMasks_(bucketMasks(tiers_)),
      targetIndex_(targetIndex(tiers_)),
      fastPaths_(tiers_),
      ruleCount_(ruleCount) {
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

std::vector<std::uint32_t> CompiledRuleSet::candidates(int tier, CandidateRuleBucketKey bucket) const {
    std::vector<std::uint32_t> positions;
    // The tier number is 1-based, and positions are returned relative to the tier's start. With
    // starts 0, 2, 5, tier 2 covers ranks 2 to 4, so rank 3 becomes position 1.
    const std::uint32_t start = tierStarts_[tier - 1];
    for (std::uint32_t rank = start; rank < tierStarts_[tier]; ++rank) {
        // The shift binds tighter than &, so this tests bit index() of the rule's mask.
        if (bucketMasks_[rank] >> bucket.index() & 1) positions.push_back(rank - start);
    }
    return positions;
}

const CompiledRule& CompiledRuleSet::ruleOfRank(std::uint32_t rank) const {
    std::size_t tier = 0;
    while (rank >= tierStarts_[tier + 1]) ++tier;
    return tiers_[tier][rank - tierStarts_[tier]];
}

std::optional<MatchedRuleResult> CompiledRuleSet::scan(const EvaluationContext& context,
                                                       std::optional<UndecidedRuleMatch>* undecided) const {
    // The single bucket bit that this context's operation and signer class select. Rules whose
    // mask lacks it are skipped before any pattern runs.
    const std::uint32_t bucketBit = std::uint32_t{1} << CandidateRuleBucketKey{context.operation, context.signerType}.index();
    // The thread's own: evaluations run on many threads at once.
    thread_local CandidateMerge candidates;
    // Clearing first stops the list views of this thread's last evaluation from being merged
    // again.
    candidates.clear();
    targetIndex_.collect(context.targetPath, candidates);
    // Ranks come out rising across all tiers, so the first rule that applies is the one a
    // tier-by-tier scan would find first.
    while (const std::optional<std::uint32_t> rank = candidates.next()) {
        if (!(bucketMasks_[*rank] & bucketBit)) continue;
        const CompiledRule& compiled = ruleOfRank(*rank);
        const MatchOutcome outcome = compiled.match(context);
        if (outcome == MatchOutcome::noMatch) continue;
        if (outcome == MatchOutcome::timedOut) {
            const bool applies = compiled.appliesWhenUndecided();
            // Only the first time-out is recorded. A denying rule is returned below; an allowing
            // one is skipped, and the scan goes on.
            if (undecided && !*undecided) *undecided = UndecidedRuleMatch{compiled.rule.id, applies};
            if (!applies) continue;
        }
        const UUID& id = compiled.rule.id;
        return MatchedRuleResult{compiled.rule.action,
                                 compiled.isGlobal ? DecisionSource::globalRule(id) : DecisionSource::rule(id), true};
    }
    return std::nullopt;
}

bool CompiledRuleSet::onlyAllowsQuietly(std::string_view targetPath) const {
    // Its own list: scan() may run on this thread while this one is alive.
    thread_local CandidateMerge candidates;
    candidates.clear();
    targetIndex_.collect(targetPath, candidates);
    // Identity, operation and signer class are left out on purpose: some
    // process, some access, may meet any of them.
    while (const std::optional<std::uint32_t> rank = candidates.next()) {
        const CompiledRule& compiled = ruleOfRank(*rank);
        const RuleFacts& rule = compiled.rule;
        // A quiet allow cannot change the answer, so its pattern is not even tested.
        if (rule.action == Decision::allow() && !rule.alerts) continue;
        // A time-out counts as a possible match here; only a definite noMatch lets a rule be
        // passed over.
        if (compiled.matchTarget(targetPath) == MatchOutcome::noMatch) continue;
        return false;
    }
    return true;
}

} // namespace pellmark
