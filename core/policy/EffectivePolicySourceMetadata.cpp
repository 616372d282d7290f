/*
 * Codes a rule's origin as a keyed value: "source" is always written, while "pack" is written only
 * when pack metadata is present and is read back as no pack when absent.
 */
#include "core/policy/EffectivePolicySourceMetadata.hpp"

namespace pellmark {

Value Codable<EffectivePolicySourceMetadata>::encode(const EffectivePolicySourceMetadata& metadata) {
    return KeyedEncoder().encode("source", metadata.source).encodeIfPresent("pack", metadata.pack).finish();
}

EffectivePolicySourceMetadata Codable<EffectivePolicySourceMetadata>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return {
        .source = keyed.decode<RuleSource>("source"),
        .pack = keyed.decodeIfPresent<EffectivePolicyPackMetadata>("pack"),
    };
}

} // namespace pellmark
