// A pushed rule set in the form evaluations read: rules grouped by identity
// tier and ranked inside each tier, an index of the rules by what their
// targets can match, the (operation, signer class) buckets each rule can
// apply to, and the fast-path profiles. Immutable once built: the rule
// cache publishes one as a snapshot and any number of evaluations read it
// at once without a lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/Rule.hpp"
#include "xpc/rules/CandidateRuleBucketKey.hpp"
#include "xpc/rules/CompiledRule.hpp"
#include "xpc/rules/EvaluationContext.hpp"
#include "xpc/rules/EvaluationResult.hpp"
#include "xpc/rules/FastPathProfiles.hpp"
#include "xpc/rules/RuleTargetIndex.hpp"
#include "xpc/rules/UndecidedRuleMatch.hpp"

namespace pellmark {

class CompiledRuleSet {
public:
    using Tiers = FastPathProfiles::Tiers;

    // Compiled target patterns counted by shape; `any` counts nowhere.
    struct PatternStatistics {
        std::size_t exact = 0;
        std::size_t prefix = 0;
        std::size_t suffix = 0;
        std::size_t infix = 0;
        std::size_t glob = 0;
        std::size_t regex = 0;

        bool operator==(const PatternStatistics&) const = default;
    };

    // Never fails: a pattern that does not compile falls back as the glob
    // matcher defines, or leaves a rule that never matches.
    static std::shared_ptr<const CompiledRuleSet> compile(std::vector<Rule> rules);

    CompiledRuleSet(const CompiledRuleSet&) = delete;
    CompiledRuleSet& operator=(const CompiledRuleSet&) = delete;

    std::size_t ruleCount() const { return ruleCount_; }
    // Tier 1 to 6, in rank order: higher score, then user rules, then the
    // earlier creation, then push order.
    const std::vector<CompiledRule>& tier(int tier) const { return tiers_[tier - 1]; }
    // Positions in tier(tier) of the rules whose operation and signing
    // category fit the bucket, in rank order.
    std::vector<std::uint32_t> candidates(int tier, CandidateRuleBucketKey bucket) const;
    const FastPathProfiles& fastPaths() const { return fastPaths_; }

    // Rules of tiers 1 to 5: answers depend on the process's identity.
    bool hasIdentityRules() const { return hasIdentityRules_; }
    // Rules that only some signer classes meet: answers depend on the class.
    bool hasSigningCategoryRules() const { return hasSigningCategoryRules_; }
    // Rules that tell platform and store signers from identified developers.
    bool needsRefinedSignerType() const { return needsRefinedSignerType_; }
    const PatternStatistics& patternStatistics() const { return patternStatistics_; }

    // The first rule, tier by tier and in rank order inside a tier, whose
    // identity test and target test pass among the rules of the context's
    // bucket; none when no rule applies. A rule whose pattern ran out of
    // time applies only if it denies (CompiledRule::appliesWhenUndecided);
    // the first such rule is reported through `undecided` when given. Only
    // the rules the target index finds for the path are tested: any other
    // rule's target test would fail, so the answer is the same.
    std::optional<MatchedRuleResult> scan(const EvaluationContext& context,
                                          std::optional<UndecidedRuleMatch>* undecided = nullptr) const;

    // Whether no rule can answer anything but a quiet allow for `targetPath`,
    // whatever the process and the operation: every rule whose target may
    // match the path (a time-out counts as a match) allows at once without
    // an alert. With defaults that all allow, every process is then allowed
    // the file, so the kernel may stop asking about it.
    bool onlyAllowsQuietly(std::string_view targetPath) const;

private:
    // A rule's rank is its place in the whole set's order: the rules of
    // tier 1 in rank order, then those of tier 2, and so on.
    using TierStarts = std::array<std::uint32_t, CompiledRule::tierCount + 1>;

    CompiledRuleSet(Tiers tiers, std::size_t ruleCount);

    const CompiledRule& ruleOfRank(std::uint32_t rank) const;

    const Tiers tiers_;
    const TierStarts tierStarts_;
    // By rank, one bit per CandidateRuleBucketKey::index() the rule fits.
    const std::vector<std::uint32_t> bucketMasks_;
    const RuleTargetIndex targetIndex_;
    const FastPathProfiles fastPaths_;
    std::size_t ruleCount_;
    bool hasIdentityRules_ = false;
    bool hasSigningCategoryRules_ = false;
    bool needsRefinedSignerType_ = false;
    PatternStatistics patternStatistics_;
};

} // namespace pellmark
