/*
 * Encodes a CompiledProtectionPackDetail as a keyed value with one key per field, and decodes it
 * back. The decoder looks each field up by the key the encoder wrote, so the two spellings must
 * stay alike.
 */
#include "core/policy/CompiledProtectionPackDetail.hpp"

namespace pellmark {

Value Codable<CompiledProtectionPackDetail>::encode(const CompiledProtectionPackDetail& detail) {
    // The rules list goes through Codable<CompiledProtectionPackDetailRule>, one nested keyed
    // value per rule.
    return KeyedEncoder()
        .encode("appliedPackID", detail.appliedPackID)
        .encode("packID", detail.packID)
        .encode("packTitle", detail.packTitle)
        .encode("packSummary", detail.packSummary)
        .encode("materializedTargetPath", detail.materializedTargetPath)
        .encode("initialSource", detail.initialSource)
        .encode("rules", detail.rules)
        .finish();
}

CompiledProtectionPackDetail Codable<CompiledProtectionPackDetail>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // A field added to the struct keeps its default after decoding unless it is also listed here
    // and in encode.
    return {
        .appliedPackID = keyed.decode<UUID>("appliedPackID"),
        .packID = keyed.decode<std::string>("packID"),
        .packTitle = keyed.decode<std::string>("packTitle"),
        .packSummary = keyed.decode<std::string>("packSummary"),
        .materializedTargetPath = keyed.decode<std::string>("materializedTargetPath"),
        .initialSource = keyed.decode<AppliedProtectionPackSource>("initialSource"),
        .rules = keyed.decode<std::vector<CompiledProtectionPackDetailRule>>("rules"),
    };
}

} // namespace pellmark
