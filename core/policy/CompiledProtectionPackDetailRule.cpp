/*
 * Encodes a CompiledProtectionPackDetailRule as a keyed value, one key per field, and decodes it
 * back by the same keys. Each enum field is written through its own Codable.
 */
#include "core/policy/CompiledProtectionPackDetailRule.hpp"

namespace pellmark {

Value Codable<CompiledProtectionPackDetailRule>::encode(const CompiledProtectionPackDetailRule& rule) {
    return KeyedEncoder()
        .encode("id", rule.id)
        .encode("title", rule.title)
        .encode("action", rule.action)
        .encode("operation", rule.operation)
        .encode("targetPath", rule.targetPath)
        .encode("identityTier", rule.identityTier)
        .encode("identityValue", rule.identityValue)
        .encode("signingCategory", rule.signingCategory)
        .finish();
}

CompiledProtectionPackDetailRule Codable<CompiledProtectionPackDetailRule>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // The designated initialisers must follow the struct's declaration order, and every key must
    // match its counterpart in encode.
    return {
        .id = keyed.decode<UUID>("id"),
        .title = keyed.decode<std::string>("title"),
        .action = keyed.decode<Decision>("action"),
        .operation = keyed.decode<FileOperation>("operation"),
        .targetPath = keyed.decode<std::string>("targetPath"),
        .identityTier = keyed.decode<IdentityTier>("identityTier"),
        .identityValue = keyed.decode<std::string>("identityValue"),
        .signingCategory = keyed.decode<SigningCategory>("signingCategory"),
    };
}

} // namespace pellmark
