/*
 * Builds the portable form of a user rule and rebuilds a rule from it, refusing any rule whose
 * process matching would not survive that round trip. fromRule derives the editing identity,
 * converts the result back through toRule, and compares the process constraints of the two rules.
 * A mismatch throws, with a reason from whyNotPortable. The codec writes and reads the six
 * portable fields by name.
 */
#include "core/model/ExportableRule.hpp"

#include <optional>
#include <string>

#include "core/model/RulesExportError.hpp"

namespace pellmark {

namespace {

// What the rule engine tells a rule's processes by: its first identity
// field, or its process pattern when it has none.
struct ProcessConstraint {
    // Only the field of the rule's match tier is set and the others stay empty, so two constraints
    // are equal only with the same tier and the same value.
    std::optional<Bytes> cdhash;
    std::optional<Bytes> binaryHash;
    std::optional<SigningIdMatch> signingId;
    std::optional<std::string> teamId;
    std::optional<Bytes> certificateHash;
    PathPattern processPattern;

    bool operator==(const ProcessConstraint&) const = default;
};

// Tiers 1 to 5 each pick one identity field; any other tier uses the process pattern. For example,
// a tier-4 rule with team X yields only teamId X, so a rule rebuilt at tier 3 compares unequal to
// it.
ProcessConstraint processConstraint(const Rule& rule) {
    switch (rule.matchTier()) {
    case 1: return {.cdhash = rule.matchCdhash};
    case 2: return {.binaryHash = rule.matchBinaryHash};
    case 3: return {.signingId = rule.signingIdMatch};
    case 4: return {.teamId = rule.matchTeamId};
    case 5: return {.certificateHash = rule.matchCertificateHash};
    default: return {.processPattern = rule.processPattern};
    }
}

// Why reading the rule in again would change its processes; the rest of
// "Rule <id> ...".
std::string whyNotPortable(const Rule& rule) {
    // Appended to every reason, so each message ends with the consequence.
    const std::string readBack = "; read in again, it would apply to other applications";
    // Either code hash is reported before any other cause.
    if (rule.matchCdhash || rule.matchBinaryHash) {
        return "identifies its application by a code hash, which a rules file cannot hold" + readBack;
    }
    if (rule.signingIdMatch && rule.signingIdMatch->kind() == SigningIdMatch::Kind::pattern) {
        return "identifies its application by the signing-identifier pattern \"" + rule.signingIdMatch->value() +
               "\", which a rules file holds only as one exact identifier" + readBack;
    }
    // A regular expression is reported only at tier 6, where matching uses the process pattern.
    if (rule.matchTier() == 6 && rule.processPattern.kind() == PathPattern::Kind::regex) {
        return "identifies its application by a regular expression, which a rules file holds only as a glob" +
               readBack;
    }
    // Used for a mismatch that none of the causes above explains.
    return "identifies its application in a way a rules file cannot hold as it is" + readBack;
}

} // namespace

ExportableRule ExportableRule::fromRule(const Rule& rule) {
    // The identity is derived from the rule, so it can be a weaker form than the fields the rule
    // matches on.
    EditingIdentity identity = rule.deriveIdentity();
    ExportableRule exportable{
        .identityTier = identity.tier,
        .identityValue = std::move(identity.value),
        .targetPattern = rule.targetPattern,
        .operation = rule.operation,
        .action = rule.action,
        .signingCategory = rule.signingCategory,
    };
    // Never widen or narrow a rule to fit the document: it must come back
    // applying to exactly the processes it applies to now.
    if (processConstraint(exportable.toRule()) != processConstraint(rule)) {
        // The comparison covers process matching only; the target, operation, action and signing
        // category are copied unchanged and cannot differ.
        throw RulesExportError::identityNotPortable(rule.id, whyNotPortable(rule));
    }
    return exportable;
}

Rule ExportableRule::toRule() const {
    const Date createdAt = Date::now();
    const Date updatedAt = Date::now();
    // The rebuilt rule is always a user rule with no alert, whatever the exported rule had.
    return Rule::fromIdentity(UUID::random(), identityTier, identityValue, targetPattern, operation, action,
                              RuleSource::user, signingCategory, RuleAlertMode::none, createdAt, updatedAt);
}

// The keys mirror the field names; decode must read the same six.
Value Codable<ExportableRule>::encode(const ExportableRule& rule) {
    return KeyedEncoder()
        .encode("identityTier", rule.identityTier)
        .encode("identityValue", rule.identityValue)
        .encode("targetPattern", rule.targetPattern)
        .encode("operation", rule.operation)
        .encode("action", rule.action)
        .encode("signingCategory", rule.signingCategory)
        .finish();
}

// Each key is read with decode and none has a fallback value, unlike the decodeOr used for
// PathRule's alert mode.
ExportableRule Codable<ExportableRule>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return ExportableRule{
        .identityTier = keyed.decode<IdentityTier>("identityTier"),
        .identityValue = keyed.decode<std::string>("identityValue"),
        .targetPattern = keyed.decode<PathPattern>("targetPattern"),
        .operation = keyed.decode<FileOperation>("operation"),
        .action = keyed.decode<Decision>("action"),
        .signingCategory = keyed.decode<SigningCategory>("signingCategory"),
    };
}

} // namespace pellmark
