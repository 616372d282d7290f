/*
 * Codes an export document as a keyed value holding its version, its export time and its list of
 * entries.
 */
#include "core/policy/EffectivePolicyExportDocument.hpp"

namespace pellmark {

Value Codable<EffectivePolicyExportDocument>::encode(const EffectivePolicyExportDocument& document) {
    return KeyedEncoder()
        .encode("version", document.version)
        .encode("exportedAt", document.exportedAt)
        .encode("entries", document.entries)
        .finish();
}

// The version is read as written and not compared with currentVersion here, so a document of
// another version decodes as long as its keys do.
EffectivePolicyExportDocument Codable<EffectivePolicyExportDocument>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return {
        .version = keyed.decode<std::int64_t>("version"),
        .exportedAt = keyed.decode<Date>("exportedAt"),
        .entries = keyed.decode<std::vector<EffectivePolicyEntry>>("entries"),
    };
}

} // namespace pellmark
