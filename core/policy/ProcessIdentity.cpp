/*
 * Converts a ProcessIdentity to and from a keyed value, one key per field, named as the field is.
 * Every field is written and read through the IfPresent forms, matching the optional fields.
 */
#include "core/policy/ProcessIdentity.hpp"

namespace pellmark {

Value Codable<ProcessIdentity>::encode(const ProcessIdentity& identity) {
    return KeyedEncoder()
        .encodeIfPresent("cdhash", identity.cdhash)
        .encodeIfPresent("binaryHash", identity.binaryHash)
        .encodeIfPresent("signingId", identity.signingId)
        .encodeIfPresent("teamId", identity.teamId)
        .encodeIfPresent("certificateHash", identity.certificateHash)
        .encodeIfPresent("processPath", identity.processPath)
        .encodeIfPresent("signerType", identity.signerType)
        .finish();
}

ProcessIdentity Codable<ProcessIdentity>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // The key texts must stay equal to those in encode, or a field written by one side is not
    // found by the other.
    return ProcessIdentity{
        .cdhash = keyed.decodeIfPresent<Bytes>("cdhash"),
        .binaryHash = keyed.decodeIfPresent<Bytes>("binaryHash"),
        .signingId = keyed.decodeIfPresent<std::string>("signingId"),
        .teamId = keyed.decodeIfPresent<std::string>("teamId"),
        .certificateHash = keyed.decodeIfPresent<Bytes>("certificateHash"),
        .processPath = keyed.decodeIfPresent<std::string>("processPath"),
        .signerType = keyed.decodeIfPresent<SignerType>("signerType"),
    };
}

} // namespace pellmark
