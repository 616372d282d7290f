// The shortcuts of a compiled rule set that answer an access from the
// process path and target alone, before the handler spends any work on the
// process's identity. Built once per rule set; read-only afterwards, so any
// number of threads may ask at once.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xpc/rules/CompiledRule.hpp"
#include "xpc/rules/EvaluationResult.hpp"
#include "xpc/rules/ProcessFastPath.hpp"

namespace pellmark {

class FastPathProfiles {
public:
    using Tiers = std::array<std::vector<CompiledRule>, CompiledRule::tierCount>;

    // Caps on the work of building the profiles of processes: building
    // tests path patterns against the other patterns' texts, which grows
    // with their product, and a profile's guards cost memory. A process
    // left without a profile is merely evaluated in full.
    static constexpr std::size_t maxProcessPatternTests = 4'000'000;
    static constexpr std::size_t maxPathGuardsPerProfile = 4096;

    FastPathProfiles() = default;
    // `tiers` are the rule set's tier lists in rank order; the profiles
    // point into them, so they must stay where they are for as long as the
    // profiles are used.
    explicit FastPathProfiles(const Tiers& tiers);
    FastPathProfiles(const FastPathProfiles&) = delete;
    FastPathProfiles& operator=(const FastPathProfiles&) = delete;

    // The catch-all's answer, or none when no profile covers the process,
    // a guard may apply, or the catch-all is for another operation. A
    // process with a profile of its own is never answered by the profile of
    // every process.
    std::optional<EvaluationResult> answer(std::string_view processPath, std::string_view targetPath,
                                           FileOperation operation) const;

    const ProcessFastPath* processFastPath(std::string_view processPattern) const;
    const std::optional<ProcessFastPath>& globalFastPath() const { return globalFastPath_; }
    std::size_t processFastPathCount() const { return processFastPaths_.size(); }
    // Tier-6 rules that only some signer classes meet: never a catch-all.
    std::size_t signingCategoryRuleCount() const { return signingCategoryRuleCount_; }

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };

    void buildGlobalFastPath(const std::vector<CompiledRule>& tierSix, const std::vector<std::size_t>& globalsBefore);
    void buildProcessFastPaths(const std::vector<CompiledRule>& tierSix, const std::vector<std::size_t>& globalsBefore);
    bool mayBeGuarded(const ProcessFastPath& profile, std::string_view processPath, std::string_view targetPath,
                      FileOperation operation) const;
    std::optional<EvaluationResult> apply(const ProcessFastPath& profile, std::string_view processPath,
                                          std::string_view targetPath, FileOperation operation) const;

    // Tiers 1 to 5: the identity is unknown here, so each of them may apply.
    std::vector<const CompiledRule*> identityGuards_;
    // Tier-6 rules with the process pattern `any`, in rank order.
    std::vector<const CompiledRule*> globalRules_;
    std::unordered_map<std::string, ProcessFastPath, TextHash, std::equal_to<>> processFastPaths_;
    std::optional<ProcessFastPath> globalFastPath_;
    std::size_t signingCategoryRuleCount_ = 0;
};

} // namespace pellmark
