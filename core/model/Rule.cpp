#include "core/model/Rule.hpp"

#include <cctype>

#include "foundation/text/GraphemeClusters.hpp"
#include "foundation/text/HexString.hpp"

namespace pellmark {

namespace {

// Whether the last four characters are ".app" in any letter case. No other
// letter lower-cases to an ASCII "a" or "p", so comparing bytes suffices once
// the four are known to be whole characters.
bool endsWithAppIgnoringCase(std::string_view value) {
    constexpr std::string_view suffix = ".app";
    if (value.size() < suffix.size()) return false;
    const std::size_t start = value.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(value[start + i])) != suffix[i]) return false;
    }
    return isGraphemeBoundary(value, start);
}

} // namespace

PathPattern Rule::processPatternForPath(const std::string& value) {
    if (value == "*") return PathPattern::any();
    if (endsWithAppIgnoringCase(value)) return PathPattern::glob(value + "/**");
    return PathPattern::glob(value);
}

Rule Rule::fromIdentity(const UUID& id, IdentityTier identityTier, const std::string& identityValue,
                        PathPattern targetPattern, FileOperation operation, Decision action, RuleSource source,
                        SigningCategory signingCategory, RuleAlertMode alertMode, Date createdAt, Date updatedAt) {
    Rule rule{.id = id,
              .targetPattern = std::move(targetPattern),
              .operation = operation,
              .action = action,
              .source = source,
              .signingCategory = signingCategory,
              .alertMode = alertMode,
              .createdAt = createdAt,
              .updatedAt = updatedAt};
    switch (identityTier) {
    case IdentityTier::teamID: rule.matchTeamId = identityValue; break;
    case IdentityTier::signingID: rule.signingIdMatch = SigningIdMatch::exact(identityValue); break;
    case IdentityTier::certificateHash:
        // A value that is not hexadecimal must not leave the rule without an
        // identity: that would make it a rule for every process. An empty hash
        // is kept instead; no certificate has one, so the rule matches nothing.
        rule.matchCertificateHash = bytesFromHexString(identityValue).value_or(Bytes{});
        break;
    case IdentityTier::path: rule.processPattern = processPatternForPath(identityValue); break;
    }
    return rule;
}

EditingIdentity Rule::deriveIdentity() const {
    if (signingIdMatch) return {IdentityTier::signingID, signingIdMatch->value()};
    if (matchTeamId && !matchTeamId->empty()) return {IdentityTier::teamID, *matchTeamId};
    // An empty hash stays a certificate-hash identity (see fromIdentity):
    // reading it as "no identity" would turn it into a rule for every process.
    if (matchCertificateHash) return {IdentityTier::certificateHash, hexString(*matchCertificateHash)};
    return {IdentityTier::path, processPattern.stringValue()};
}

int Rule::matchTier() const {
    if (matchCdhash) return 1;
    if (matchBinaryHash) return 2;
    if (signingIdMatch) return 3;
    if (matchTeamId) return 4;
    if (matchCertificateHash) return 5;
    if (!processPattern.isAny()) return 6;
    return 0;
}

bool Rule::isGlobal() const {
    return !matchCdhash && !matchBinaryHash && !signingIdMatch && (!matchTeamId || matchTeamId->empty()) &&
           !matchCertificateHash && processPattern.isAny();
}

Value Codable<Rule>::encode(const Rule& rule) {
    return KeyedEncoder()
        .encode("id", rule.id)
        .encodeIfPresent("matchCdhash", rule.matchCdhash)
        .encodeIfPresent("matchBinaryHash", rule.matchBinaryHash)
        .encodeIfPresent("signingIdMatch", rule.signingIdMatch)
        .encodeIfPresent("matchTeamId", rule.matchTeamId)
        .encodeIfPresent("matchCertificateHash", rule.matchCertificateHash)
        .encode("processPattern", rule.processPattern)
        .encode("targetPattern", rule.targetPattern)
        .encode("operation", rule.operation)
        .encode("action", rule.action)
        .encode("source", rule.source)
        .encode("signingCategory", rule.signingCategory)
        .encode("alertMode", rule.alertMode)
        .encode("createdAt", rule.createdAt)
        .encode("updatedAt", rule.updatedAt)
        .finish();
}

Rule Codable<Rule>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return Rule{
        .id = keyed.decode<UUID>("id"),
        .matchCdhash = keyed.decodeIfPresent<Bytes>("matchCdhash"),
        .matchBinaryHash = keyed.decodeIfPresent<Bytes>("matchBinaryHash"),
        .signingIdMatch = keyed.decodeIfPresent<SigningIdMatch>("signingIdMatch"),
        .matchTeamId = keyed.decodeIfPresent<std::string>("matchTeamId"),
        .matchCertificateHash = keyed.decodeIfPresent<Bytes>("matchCertificateHash"),
        .processPattern = keyed.decode<PathPattern>("processPattern"),
        .targetPattern = keyed.decode<PathPattern>("targetPattern"),
        .operation = keyed.decode<FileOperation>("operation"),
        .action = keyed.decode<Decision>("action"),
        .source = keyed.decode<RuleSource>("source"),
        .signingCategory = keyed.decode<SigningCategory>("signingCategory"),
        .alertMode = keyed.decodeOr<RuleAlertMode>("alertMode", RuleAlertMode::none),
        .createdAt = keyed.decode<Date>("createdAt"),
        .updatedAt = keyed.decode<Date>("updatedAt"),
    };
}

} // namespace pellmark
