/*
 * Converts between a stored user rule and the engine's Rule, detects duplicate rules, and ranks
 * rules by specificity. A rule's score is the sum of a path part, an operation part and a scope
 * part. The ordering sorts by that score and then by creation time.
 */
#include "core/model/PathRule.hpp"

#include "foundation/text/Whitespace.hpp"

namespace pellmark {

PathRule PathRule::fromRule(const Rule& rule, std::optional<UUID> profileID) {
    // The identity is derived from the rule's match fields; id, source, alert mode and dates are
    // carried over unchanged.
    EditingIdentity identity = rule.deriveIdentity();
    return PathRule{
        .id = rule.id,
        .profileID = profileID,
        .targetPattern = rule.targetPattern,
        .operation = rule.operation,
        .action = rule.action,
        .source = rule.source,
        .signingCategory = rule.signingCategory,
        .identityTier = identity.tier,
        .identityValue = std::move(identity.value),
        .alertMode = rule.alertMode,
        .createdAt = rule.createdAt,
        .updatedAt = rule.updatedAt,
    };
}

Rule PathRule::toRule() const {
    return Rule::fromIdentity(id, identityTier, identityValue, targetPattern, operation, action, source,
                              signingCategory, alertMode, createdAt, updatedAt);
}

// The profile and all six matching fields must agree; two global rules match on profile because
// both profiles are absent.
bool PathRule::isDuplicate(const PathRule& of) const {
    return profileID == of.profileID && identityTier == of.identityTier && identityValue == of.identityValue &&
           targetPattern == of.targetPattern && action == of.action && operation == of.operation &&
           signingCategory == of.signingCategory;
}

int PathRule::pathSpecificityScore() const {
    // A pattern matching every path scores 0 and a regex scores a flat 15 whatever its text; a
    // glob is scored by its shape below.
    switch (targetPattern.kind()) {
    case PathPattern::Kind::any: return 0;
    case PathPattern::Kind::regex: return 15;
    case PathPattern::Kind::glob: break;
    }
    // Only "*" counts as a wildcard here.
    const std::string_view glob = trimHorizontalWhitespace(targetPattern.pattern());
    if (glob.empty() || glob == "*" || glob == "**") return 0;
    if (glob.find('*') == std::string_view::npos) return 50;
    if (glob.ends_with("/*")) return 30;
    if (glob.ends_with("/**")) return 20;
    return 15;
}

std::weak_ordering operator<=>(const PathRule& lhs, const PathRule& rhs) {
    const int lhsScore = lhs.specificityScore();
    const int rhsScore = rhs.specificityScore();
    if (lhsScore != rhsScore) return lhsScore > rhsScore ? std::weak_ordering::less : std::weak_ordering::greater;
    // Equal scores fall back to creation time, older first; the id breaks no ties, so distinct
    // rules can be equivalent.
    if (lhs.createdAt < rhs.createdAt) return std::weak_ordering::less;
    if (rhs.createdAt < lhs.createdAt) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

Value Codable<PathRule>::encode(const PathRule& rule) {
    return KeyedEncoder()
        .encode("id", rule.id)
        .encodeIfPresent("profileID", rule.profileID)
        .encode("targetPattern", rule.targetPattern)
        .encode("operation", rule.operation)
        .encode("action", rule.action)
        .encode("source", rule.source)
        .encode("signingCategory", rule.signingCategory)
        .encode("identityTier", rule.identityTier)
        .encode("identityValue", rule.identityValue)
        .encode("alertMode", rule.alertMode)
        .encode("createdAt", rule.createdAt)
        .encode("updatedAt", rule.updatedAt)
        .finish();
}

// alertMode falls back to none when its key is missing, and profileID may be absent; every other
// field is read with decode.
PathRule Codable<PathRule>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return PathRule{
        .id = keyed.decode<UUID>("id"),
        .profileID = keyed.decodeIfPresent<UUID>("profileID"),
        .targetPattern = keyed.decode<PathPattern>("targetPattern"),
        .operation = keyed.decode<FileOperation>("operation"),
        .action = keyed.decode<Decision>("action"),
        .source = keyed.decode<RuleSource>("source"),
        .signingCategory = keyed.decode<SigningCategory>("signingCategory"),
        .identityTier = keyed.decode<IdentityTier>("identityTier"),
        .identityValue = keyed.decode<std::string>("identityValue"),
        .alertMode = keyed.decodeOr<RuleAlertMode>("alertMode", RuleAlertMode::none),
        .createdAt = keyed.decode<Date>("createdAt"),
        .updatedAt = keyed.decode<Date>("updatedAt"),
    };
}

} // namespace pellmark
