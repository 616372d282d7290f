#include "core/model/ExportableRule.hpp"

#include "core/model/RulesExportError.hpp"

namespace pellmark {

namespace {

bool namesEveryProcess(const EditingIdentity& identity) {
    return identity.tier == IdentityTier::path && identity.value == "*";
}

} // namespace

ExportableRule ExportableRule::fromRule(const Rule& rule) {
    EditingIdentity identity = rule.deriveIdentity();
    if ((rule.matchCdhash || rule.matchBinaryHash) && namesEveryProcess(identity)) {
        throw RulesExportError::identityNotPortable(rule.id);
    }
    return ExportableRule{
        .identityTier = identity.tier,
        .identityValue = std::move(identity.value),
        .targetPattern = rule.targetPattern,
        .operation = rule.operation,
        .action = rule.action,
        .signingCategory = rule.signingCategory,
    };
}

Rule ExportableRule::toRule() const {
    const Date createdAt = Date::now();
    const Date updatedAt = Date::now();
    return Rule::fromIdentity(UUID::random(), identityTier, identityValue, targetPattern, operation, action,
                              RuleSource::user, signingCategory, RuleAlertMode::none, createdAt, updatedAt);
}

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
