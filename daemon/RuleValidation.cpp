/*
 * Checks a rule in a fixed order and returns the first problem as a message. The order is: match
 * criteria, then the target and process patterns, then the signing identifier, team identifier and
 * certificate hash, and last whether the stored form keeps the process identity. Both pattern
 * checks share patternProblem, which lets an any-pattern pass, caps text at maximumPatternBytes
 * and turns the validator's error into wording. invalidIdentityReason reuses the process check for
 * the glob that a path-tier value becomes.
 */
#include "daemon/RuleValidation.hpp"

#include "core/policy/CompiledSigningIdPattern.hpp"
#include "core/policy/PathPatternValidator.hpp"

namespace pellmark::RuleValidation {

namespace {

// Presence alone counts here, so an empty team identifier still qualifies. Whether such a rule can
// be stored is decided later in invalidReason.
bool hasProcessIdentity(const Rule& rule) {
    return rule.matchCdhash || rule.matchBinaryHash || rule.signingIdMatch || rule.matchTeamId ||
           rule.matchCertificateHash || !rule.processPattern.isAny();
}

std::optional<std::string> patternProblem(const PathPattern& pattern, const char* what) {
    // An any-pattern passes before its text is measured or validated.
    if (pattern.isAny()) return std::nullopt;
    // Length is checked first, so over-long text never reaches the validator.
    if (pattern.pattern().size() > maximumPatternBytes) return std::string(what) + " pattern is too long";
    const PatternValidationResult result = PathPatternValidator::validate(pattern);
    if (result.isValid) return std::nullopt;
    std::string kind = "invalid";
    switch (*result.error) {
    case PatternValidationError::emptyPattern: kind = "empty"; break;
    case PatternValidationError::redosRisk: kind = "a regular expression that can backtrack without bound"; break;
    case PatternValidationError::invalidRegex: kind = "not a valid regular expression"; break;
    case PatternValidationError::invalidGlob: kind = "not a valid glob"; break;
    }
    // `what` leads the message; a target pattern with redosRisk reads "Target pattern is a regular
    // expression that can backtrack without bound".
    return std::string(what) + " pattern is " + kind;
}

} // namespace

bool hasMatchCriteria(const Rule& rule) {
    if (hasProcessIdentity(rule)) return true;
    // A target counts only when it is neither the any-pattern nor empty text.
    return !rule.targetPattern.isAny() && !rule.targetPattern.pattern().empty();
}

std::optional<std::string> invalidReason(const Rule& rule) {
    if (!hasMatchCriteria(rule)) return "Rule has no match criteria";
    if (auto problem = patternProblem(rule.targetPattern, "Target")) return problem;
    if (auto problem = patternProblem(rule.processPattern, "Process")) return problem;
    if (rule.signingIdMatch) {
        const std::string& value = rule.signingIdMatch->value();
        if (value.empty()) return "Signing identifier is empty";
        if (value.size() > maximumPatternBytes) return "Signing identifier is too long";
        // Only the pattern kind is compiled; other kinds are checked for emptiness and length
        // alone.
        if (rule.signingIdMatch->kind() == SigningIdMatch::Kind::pattern && !CompiledSigningIdPattern::compile(value)) {
            return "Signing identifier pattern is not valid";
        }
    }
    if (rule.matchTeamId && rule.matchTeamId->size() > maximumPatternBytes) return "Team identifier is too long";
    if (rule.matchCertificateHash && rule.matchCertificateHash->empty()) return "Certificate hash is empty";
    // The stored form keeps the signing identifier, the team identifier,
    // the certificate hash or the process pattern. A rule that names its
    // process only by something else (a code-directory or binary hash, an
    // empty team identifier) would be stored as a rule for every process.
    const EditingIdentity identity = rule.deriveIdentity();
    const bool namesAProcess = rule.matchCdhash || rule.matchBinaryHash || rule.matchTeamId;
    // All three must hold. A rule naming its process only by a code-directory hash is refused if
    // deriveIdentity gives the path tier and no process pattern is set. Adding a process pattern
    // lets it pass, because the stored form keeps that pattern.
    if (namesAProcess && identity.tier == IdentityTier::path && rule.processPattern.isAny()) {
        return "Rule names its process only by a code-directory hash, a binary hash or an empty team identifier, "
               "which the stored rule cannot keep";
    }
    return std::nullopt;
}

std::optional<std::string> invalidIdentityReason(IdentityTier tier, const std::string& value) {
    // Other tiers pass unchecked; a path value is checked as the process pattern
    // Rule::processPatternForPath builds from it.
    if (tier != IdentityTier::path) return std::nullopt;
    return patternProblem(Rule::processPatternForPath(value), "Process");
}

} // namespace pellmark::RuleValidation
