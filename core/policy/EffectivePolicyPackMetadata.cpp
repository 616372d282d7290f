/*
 * Codes pack metadata as a keyed value of five keys, each named after its field: the applied
 * pack's UUID, the pack identifier, the title, the materialized target path and the initial
 * source.
 */
#include "core/policy/EffectivePolicyPackMetadata.hpp"

namespace pellmark {

Value Codable<EffectivePolicyPackMetadata>::encode(const EffectivePolicyPackMetadata& metadata) {
    return KeyedEncoder()
        .encode("appliedPackID", metadata.appliedPackID)
        .encode("packID", metadata.packID)
        .encode("packTitle", metadata.packTitle)
        .encode("materializedTargetPath", metadata.materializedTargetPath)
        .encode("initialSource", metadata.initialSource)
        .finish();
}

// All five keys are read with decode, so the struct's default initial source applies only to
// values built in code, never to decoded ones.
EffectivePolicyPackMetadata Codable<EffectivePolicyPackMetadata>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return {
        .appliedPackID = keyed.decode<UUID>("appliedPackID"),
        .packID = keyed.decode<std::string>("packID"),
        .packTitle = keyed.decode<std::string>("packTitle"),
        .materializedTargetPath = keyed.decode<std::string>("materializedTargetPath"),
        .initialSource = keyed.decode<AppliedProtectionPackSource>("initialSource"),
    };
}

} // namespace pellmark
