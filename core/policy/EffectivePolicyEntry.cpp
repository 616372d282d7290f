/*
 * Writes and reads a policy entry as a keyed value with the two keys "rule" and "sourceMetadata",
 * each coded by its own type's Codable.
 */
#include "core/policy/EffectivePolicyEntry.hpp"

namespace pellmark {

Value Codable<EffectivePolicyEntry>::encode(const EffectivePolicyEntry& entry) {
    return KeyedEncoder().encode("rule", entry.rule).encode("sourceMetadata", entry.sourceMetadata).finish();
}

EffectivePolicyEntry Codable<EffectivePolicyEntry>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return {
        .rule = keyed.decode<Rule>("rule"),
        .sourceMetadata = keyed.decode<EffectivePolicySourceMetadata>("sourceMetadata"),
    };
}

} // namespace pellmark
