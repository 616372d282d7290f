#include "xpc/rules/CompiledRule.hpp"

#include "core/policy/GlobMatcher.hpp"

namespace pellmark {

int CompiledRule::tierOf(const Rule& rule) {
    if (rule.matchCdhash) return 1;
    if (rule.matchBinaryHash) return 2;
    if (rule.signingIdMatch) return 3;
    if (rule.matchTeamId) return 4;
    if (rule.matchCertificateHash) return 5;
    return pathTier;
}

CompiledRule CompiledRule::compile(Rule rule) {
    const int tier = tierOf(rule);
    std::optional<GlobMatcher::CompiledPattern> targetPattern;
    if (!rule.targetPattern.isAny()) targetPattern = GlobMatcher::compilePathPattern(rule.targetPattern);
    std::optional<GlobMatcher::CompiledPattern> processPattern;
    if (tier == pathTier && !rule.processPattern.isAny()) {
        processPattern = GlobMatcher::compilePathPattern(rule.processPattern);
    }
    std::optional<CompiledSigningIdPattern> signingIdPattern;
    if (rule.signingIdMatch && rule.signingIdMatch->kind() == SigningIdMatch::Kind::pattern) {
        signingIdPattern = CompiledSigningIdPattern::compile(rule.signingIdMatch->value());
    }
    const int score = rule.specificityScore();
    const bool isGlobal = rule.isGlobal();
    return CompiledRule{std::move(rule),           tier, score, isGlobal, std::move(targetPattern),
                        std::move(processPattern), std::move(signingIdPattern)};
}

bool CompiledRule::matchesIdentity(const EvaluationContext& context) const {
    if (rule.matchCdhash) return context.cdhash == rule.matchCdhash;
    if (rule.matchBinaryHash) return context.binaryHash == rule.matchBinaryHash;
    if (rule.signingIdMatch) {
        if (rule.signingIdMatch->kind() == SigningIdMatch::Kind::exact) {
            return context.signingId == rule.signingIdMatch->value();
        }
        return signingIdPattern && context.signingId && !context.signingId->empty() &&
               signingIdPattern->matches(*context.signingId);
    }
    if (rule.matchTeamId) return context.teamId == rule.matchTeamId;
    if (rule.matchCertificateHash) return context.certHash == rule.matchCertificateHash;
    return matchesProcessPath(context.processPath);
}

bool CompiledRule::matchesProcessPath(std::string_view processPath) const {
    if (rule.processPattern.isAny()) return true;
    return processPattern && GlobMatcher::matchesCompiled(*processPattern, processPath);
}

bool CompiledRule::matchesTarget(std::string_view targetPath) const {
    if (rule.targetPattern.isAny()) return true;
    return targetPattern && GlobMatcher::matchesCompiled(*targetPattern, targetPath);
}

bool CompiledRule::appliesToOperation(FileOperation operation) const {
    return rule.operation == FileOperation::any || rule.operation == operation;
}

} // namespace pellmark
