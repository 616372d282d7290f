/*
 * Compiles a rule into its tier, score and matchers, and tests a compiled rule against an
 * evaluation context. compile() picks the tier from the first identity field the rule sets and
 * compiles only the patterns that tier and the rule's fields use. match() runs the identity test
 * before the target test.
 */
#include "xpc/rules/CompiledRule.hpp"

#include "core/policy/GlobMatcher.hpp"

namespace pellmark {

int CompiledRule::tierOf(const Rule& rule) {
    // The order of these checks decides the tier. A rule with both a cdhash and a team identifier
    // lands in tier 1, and its team identifier is never tested.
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
    std::unique_ptr<const ProcessPattern> processPattern;
    // Only the default case of matchIdentity reaches the process pattern, so the pattern is
    // compiled for tier 6 alone.
    if (tier == pathTier && !rule.processPattern.isAny()) {
        GlobMatcher::CompiledPattern compiled = GlobMatcher::compilePathPattern(rule.processPattern);
        processPattern = std::make_unique<const ProcessPattern>(
            ProcessPattern{std::move(rule.processPattern), std::move(compiled)});
    }
    // The score and the global flag are read here because the rule is moved into its facts just
    // below.
    const int score = specificityScore ? *specificityScore : rule.specificityScore();
    const bool isGlobal = rule.isGlobal();
    RuleFacts facts = RuleFacts::of(std::move(rule));
    std::unique_ptr<const CompiledSigningIdPattern> signingIdPattern;
    if (facts.signingIdIsPattern) {
        // When a pattern does not compile, signingIdPattern stays empty and matchIdentity answers
        // noMatch for the rule.
        if (auto compiled = CompiledSigningIdPattern::compile(facts.identity)) {
            signingIdPattern = std::make_unique<const CompiledSigningIdPattern>(std::move(*compiled));
        }
    }
    return CompiledRule{std::move(facts),          tier, score, isGlobal, std::move(targetPattern),
                        std::move(processPattern), std::move(signingIdPattern)};
}

MatchOutcome CompiledRule::matchIdentity(const EvaluationContext& context) const {
    const auto outcome = [](bool matched) { return matched ? MatchOutcome::match : MatchOutcome::noMatch; };
    switch (tier) {
    case 1: return outcome(rule.identityIs(context.cdhash));
    case 2: return outcome(rule.identityIs(context.binaryHash));
    case 3:
        // An exact identifier is compared as it is. A pattern needs a compiled matcher and a
        // non-empty identifier, so an absent or empty one never matches.
        if (!rule.signingIdIsPattern) return outcome(rule.identityIs(context.signingId));
        return outcome(signingIdPattern && context.signingId && !context.signingId->empty() &&
                       signingIdPattern->matches(*context.signingId));
    case 4: return outcome(rule.identityIs(context.teamId));
    case 5: return outcome(rule.identityIs(context.certHash));
    default: return matchProcessPath(context.processPath);
    }
}

MatchOutcome CompiledRule::matchProcessPath(std::string_view processPath) const {
    if (rule.processIsAny) return MatchOutcome::match;
    return processPattern ? processPattern->compiled.match(processPath) : MatchOutcome::noMatch;
}

MatchOutcome CompiledRule::matchTarget(std::string_view targetPath) const {
    if (rule.targetIsAny) return MatchOutcome::match;
    return targetPattern ? targetPattern->match(targetPath) : MatchOutcome::noMatch;
}

MatchOutcome CompiledRule::match(const EvaluationContext& context) const {
    const MatchOutcome identity = matchIdentity(context);
    if (identity == MatchOutcome::noMatch) return identity;
    const MatchOutcome target = matchTarget(context.targetPath);
    if (target == MatchOutcome::noMatch) return target;
    // Both tests passed or timed out by this point. An identity time-out gives timedOut; an
    // identity match passes on the target's outcome.
    return identity == MatchOutcome::match ? target : MatchOutcome::timedOut;
}

bool CompiledRule::appliesToOperation(FileOperation operation) const {
    return rule.operation == FileOperation::any || rule.operation == operation;
}

} // namespace pellmark
