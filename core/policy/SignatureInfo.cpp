/*
 * Converts a SignatureInfo to and from its keyed Value form. The five optional fields are written
 * under their own keys only when set, and signerType is always written.
 */
#include "core/policy/SignatureInfo.hpp"

namespace pellmark {

Value Codable<SignatureInfo>::encode(const SignatureInfo& info) {
    return KeyedEncoder()
        .encodeIfPresent("signingId", info.signingId)
        .encodeIfPresent("teamId", info.teamId)
        .encodeIfPresent("bundleId", info.bundleId)
        .encodeIfPresent("cdHash", info.cdHash)
        .encodeIfPresent("certificateHash", info.certificateHash)
        .encode("signerType", info.signerType)
        .finish();
}

SignatureInfo Codable<SignatureInfo>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // A missing optional key decodes to no value. signerType is read with decode rather than
    // decodeIfPresent, so unlike the other fields it is not optional.
    return SignatureInfo{
        .signingId = keyed.decodeIfPresent<std::string>("signingId"),
        .teamId = keyed.decodeIfPresent<std::string>("teamId"),
        .bundleId = keyed.decodeIfPresent<std::string>("bundleId"),
        .cdHash = keyed.decodeIfPresent<Bytes>("cdHash"),
        .certificateHash = keyed.decodeIfPresent<Bytes>("certificateHash"),
        .signerType = keyed.decode<SignerType>("signerType"),
    };
}

} // namespace pellmark
