/*
 * Codes a request to apply a pack as a keyed value of pack identifier, target path and the flow it
 * comes from; decoding requires all three.
 */
#include "core/policy/ApplyProtectionPackRequest.hpp"

namespace pellmark {

// The flow is keyed "source" here but "initialSource" in a stored pack, so the two coded values do
// not share that key.
Value Codable<ApplyProtectionPackRequest>::encode(const ApplyProtectionPackRequest& request) {
    return KeyedEncoder()
        .encode("packID", request.packID)
        .encode("materializedTargetPath", request.materializedTargetPath)
        .encode("source", request.source)
        .finish();
}

ApplyProtectionPackRequest Codable<ApplyProtectionPackRequest>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return {
        .packID = keyed.decode<std::string>("packID"),
        .materializedTargetPath = keyed.decode<std::string>("materializedTargetPath"),
        .source = keyed.decode<AppliedProtectionPackSource>("source"),
    };
}

} // namespace pellmark
