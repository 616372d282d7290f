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

CompiledRule CompiledRule::compile(Rule rule, std::optional<int> specificityScore) {
    const int tier = tierOf(rule);
    std::optional<GlobMatcher::CompiledPattern> targetPattern;
    if (!rule.targetPattern.isAny()) targetPattern = GlobMatcher::compilePathPattern(rule.targetPattern);
    std::unique_ptr<const GlobMatcher::CompiledPattern> processPattern;
    if (tier == pathTier && !rule.processPattern.isAny()) {
        processPattern =
            std::make_unique<const GlobMatcher::CompiledPattern>(GlobMatcher::compilePathPattern(rule.processPattern));
    }
    std::unique_ptr<const CompiledSigningIdPattern> signingIdPattern;
    if (rule.signingIdMatch && rule.signingIdMatch->kind() == SigningIdMatch::Kind::pattern) {
        if (auto compiled = CompiledSigningIdPattern::compile(rule.signingIdMatch->value())) {
            signingIdPattern = std::make_unique<const CompiledSigningIdPattern>(std::move(*compiled));
        }
    }
    const int score = specificityScore ? *specificityScore : rule.specificityScore();
    const bool isGlobal = rule.isGlobal();
    return CompiledRule{std::move(rule),           tier, score, isGlobal, std::move(targetPattern),
                        std::move(processPattern), std::move(signingIdPattern)};
}

MatchOutcome CompiledRule::matchIdentity(const EvaluationContext& context) const {
    const auto outcome = [](bool matched) { return matched ? MatchOutcome::match : MatchOutcome::noMatch; };
    if (rule.matchCdhash) return outcome(context.cdhash == rule.matchCdhash);
    if (rule.matchBinaryHash) return outcome(context.binaryHash == rule.matchBinaryHash);
    if (rule.signingIdMatch) {
        if (rule.signingIdMatch->kind() == SigningIdMatch::Kind::exact) {
            return outcome(context.signingId == rule.signingIdMatch->value());
        }
        return outcome(signingIdPattern && context.signingId && !context.signingId->empty() &&
                       signingIdPattern->matches(*context.signingId));
    }
    if (rule.matchTeamId) return outcome(context.teamId == rule.matchTeamId);
    if (rule.matchCertificateHash) return outcome(context.certHash == rule.matchCertificateHash);
    return matchProcessPath(context.processPath);
}

MatchOutcome CompiledRule::matchProcessPath(std::string_view processPath) const {
    if (rule.processPattern.isAny()) return MatchOutcome::match;
    return processPattern ? processPattern->match(processPath) : MatchOutcome::noMatch;
}

MatchOutcome CompiledRule::matchTarget(std::string_view targetPath) const {
    if (rule.targetPattern.isAny()) return MatchOutcome::match;
    return targetPattern ? targetPattern->match(targetPath) : MatchOutcome::noMatch;
}

MatchOutcome CompiledRule::match(const EvaluationContext& context) const {
    const MatchOutcome identity = matchIdentity(context);
    if (identity == MatchOutcome::noMatch) return identity;
    const MatchOutcome target = matchTarget(context.targetPath);
    if (target == MatchOutcome::noMatch) return target;
    return identity == MatchOutcome::match ? target : MatchOutcome::timedOut;
}

bool CompiledRule::appliesToOperation(FileOperation operation) const {
    return rule.operation == FileOperation::any || rule.operation == operation;
}

} // namespace pellmark
