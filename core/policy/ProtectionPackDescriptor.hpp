// One protection pack of the catalogue: texts for display, the tools that
// keep access, where it applies and its rule definitions. Packs are never
// stored or sent; programs refer to them by `id` and each compiles the same
// rules, with the same identifiers, from its own copy of the catalogue.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/coding/Date.hpp"
#include "core/model/Rule.hpp"
#include "core/policy/ProtectionPackApprovedTool.hpp"
#include "core/policy/ProtectionPackCompiledRuleRow.hpp"
#include "core/policy/ProtectionPackRuleDefinition.hpp"
#include "core/policy/ProtectionPackTarget.hpp"

namespace pellmark {

struct ProtectionPackDescriptor {
    std::string id;
    std::string title;
    std::string summary;
    std::string targetSummary;
    std::string approvedToolSummary;
    std::vector<ProtectionPackApprovedTool> approvedTools;
    bool isRecommended = false;
    // An applied instance may be removed by the user.
    bool isRemovable = true;
    // One row per entry of `rules`, in the same order.
    std::vector<ProtectionPackPreviewRuleRow> previewRules;
    ProtectionPackTarget target;
    // In compilation order.
    std::vector<ProtectionPackRuleDefinition> rules;

    std::size_t generatedRuleCount() const { return rules.size(); }

    // The path at which the pack applies for a home directory.
    std::string materializedTargetPath(std::string_view homeDirectory) const;

    // The canonical target for the home directory that `targetPath`
    // implies; none when it implies none.
    std::optional<std::string> canonicalMaterializedTargetPath(std::string_view targetPath) const;

    // Normalised already, a home directory implied, and the target for it.
    bool hasCanonicalMaterializedTargetPath(std::string_view targetPath) const;

    // Normalised already, free of symbolic links on disk, and the target
    // for the given home directory.
    bool hasCanonicalMaterializedTargetPath(std::string_view targetPath, std::string_view homeDirectory) const;

    // One compiled rule per definition, in order, for the pack applied at
    // `materializedTargetPath` (taken as given, not normalised). Throws
    // ProtectionPackCompilationError when the path implies no home
    // directory. The rules' identifiers depend only on the pack, the
    // definition, the applied target and what the rule means.
    std::vector<ProtectionPackCompiledRuleRow> makeCompiledRuleRows(std::string_view materializedTargetPath,
                                                                    RuleSource source, Date createdAt,
                                                                    std::optional<Date> updatedAt) const;
    std::vector<Rule> makeCompiledRules(std::string_view materializedTargetPath, RuleSource source, Date createdAt,
                                        std::optional<Date> updatedAt) const;
    // The pack applied at its target for `homeDirectory`; cannot fail.
    std::vector<Rule> makeCompiledRulesForHome(std::string_view homeDirectory, RuleSource source, Date createdAt,
                                               std::optional<Date> updatedAt) const;

    bool operator==(const ProtectionPackDescriptor&) const = default;

private:
    // The home directory a target path implies: the running user's for a
    // pack that does not start at home; otherwise what is left once the
    // suffix and the base (less its "~") are cut off the end, which may be
    // empty or relative. None when either is missing.
    std::optional<std::string> inferredHomeDirectory(std::string_view targetPath) const;

    std::vector<ProtectionPackCompiledRuleRow> compile(std::string_view homeDirectory, std::string_view appliedTarget,
                                                       RuleSource source, Date createdAt,
                                                       std::optional<Date> updatedAt) const;
};

} // namespace pellmark
