// Compilation of a protection pack into rules with name-based identifiers:
// the same pack applied at the same target yields the same identifiers in
// every program and after every restart, so a recorded rule identifier can
// always be traced back to its pack rule.
#include "core/policy/ProtectionPackDescriptor.hpp"

#include "core/policy/PathNormalizer.hpp"
#include "core/policy/ProtectionPackCompilationError.hpp"

namespace pellmark {

namespace {

// The fixed namespace for version-5 identifiers. Changing it changes the identifier of every
// compiled pack rule.
const UUID& compiledRuleNamespace() {
    static const UUID namespaceId = *UUID::fromString("B3A67F56-3D7E-4D9D-BE27-3A8AE2D6D86D");
    return namespaceId;
}

// The home directory put in, then the canonical form computed from the text
// alone. A relative result (the bare "**", or a rule under an empty or
// relative home) stays as it is: resolving it against the working
// directory would give each process its own rules and identifiers.
std::string boundToHome(std::string_view path, std::string_view homeDirectory) {
    // For example, "~/.ssh/id_*" under home "/home/a" becomes "/home/a/.ssh/id_*".
    return PathNormalizer::normalizeLexically(expandingHomeTilde(path, homeDirectory));
}

// Nine "key:value" lines joined by newlines, starting "pack:ssh\nrule:...". The keys, their order
// and their spelling are all part of every identifier. Source, dates and alert mode are left out,
// so recompiling at another time gives the same identifiers.
std::string identifierName(std::string_view packID, const ProtectionPackRuleDefinition& definition,
                           std::string_view appliedTarget, std::string_view ruleTarget,
                           std::string_view identityValue) {
    std::string name;
    // Puts a newline before every entry but the first, so the name has no leading or trailing
    // newline.
    const auto line = [&name](std::string_view key, std::string_view value) {
        if (!name.empty()) name += '\n';
        name.append(key).append(":").append(value);
    };
    line("pack", packID);
    line("rule", definition.id);
    line("applied-target", appliedTarget);
    line("rule-target", ruleTarget);
    line("operation", rawValue(definition.operation));
    line("action", definition.action.stringValue());
    line("identity-tier", rawValue(definition.identityTier));
    line("identity-value", identityValue);
    line("signing-category", rawValue(definition.signingCategory));
    return name;
}

// Takes the rows by value and moves each rule out, with no copies.
std::vector<Rule> rulesOf(std::vector<ProtectionPackCompiledRuleRow> rows) {
    std::vector<Rule> rules;
    rules.reserve(rows.size());
    for (ProtectionPackCompiledRuleRow& row : rows) rules.push_back(std::move(row.rule));
    return rules;
}

} // namespace

std::vector<ProtectionPackCompiledRuleRow> ProtectionPackDescriptor::compile(std::string_view homeDirectory,
                                                                             std::string_view appliedTarget,
                                                                             RuleSource source, Date createdAt,
                                                                             std::optional<Date> updatedAt) const {
    std::vector<ProtectionPackCompiledRuleRow> rows;
    rows.reserve(rules.size());
    for (const ProtectionPackRuleDefinition& definition : rules) {
        const std::string ruleTarget = boundToHome(definition.targetPath, homeDirectory);
        // The every-process wildcard keeps its literal "*" meaning and is never bound to a home.
        const bool everyProcess = definition.identityTier == IdentityTier::path && definition.identityValue == "*";
        // Any other path identity, such as "~/bin/tool", is bound to the home. Signing IDs, team
        // IDs and certificate hashes pass through verbatim.
        const std::string identityValue = definition.identityTier == IdentityTier::path && !everyProcess
                                              ? boundToHome(definition.identityValue, homeDirectory)
                                              : definition.identityValue;
        const UUID id = UUID::version5(compiledRuleNamespace(),
                                       identifierName(this->id, definition, appliedTarget, ruleTarget, identityValue));
        // A missing updatedAt defaults to createdAt.
        rows.push_back(ProtectionPackCompiledRuleRow{
            .ruleDefinitionID = definition.id,
            .defaultAlertMode = definition.defaultAlertMode,
            .rule = Rule::fromIdentity(id, definition.identityTier, identityValue, PathPattern::glob(ruleTarget),
                                       definition.operation, definition.action, source, definition.signingCategory,
                                       definition.defaultAlertMode, createdAt, updatedAt.value_or(createdAt)),
        });
    }
    return rows;
}

std::vector<ProtectionPackCompiledRuleRow> ProtectionPackDescriptor::makeCompiledRuleRows(
    std::string_view materializedTargetPath, RuleSource source, Date createdAt, std::optional<Date> updatedAt) const {
    // The home is inferred from the target, but the applied target enters the identifiers exactly
    // as passed. Two spellings of one path therefore give different identifiers.
    const std::optional<std::string> home = inferredHomeDirectory(materializedTargetPath);
    if (!home) throw ProtectionPackCompilationError::unmaterializableTargetPath(std::string(materializedTargetPath));
    return compile(*home, materializedTargetPath, source, createdAt, updatedAt);
}

std::vector<Rule> ProtectionPackDescriptor::makeCompiledRules(std::string_view materializedTargetPath,
                                                              RuleSource source, Date createdAt,
                                                              std::optional<Date> updatedAt) const {
    return rulesOf(makeCompiledRuleRows(materializedTargetPath, source, createdAt, updatedAt));
}

std::vector<Rule> ProtectionPackDescriptor::makeCompiledRulesForHome(std::string_view homeDirectory, RuleSource source,
                                                                     Date createdAt,
                                                                     std::optional<Date> updatedAt) const {
    // The target is derived from the home itself, so no inference happens and nothing can throw.
    return rulesOf(compile(homeDirectory, materializedTargetPath(homeDirectory), source, createdAt, updatedAt));
}

} // namespace pellmark
