/*
 * Converts a ProcessInfo to and from a keyed value, and hashes it for std::hash. pid and ppid go
 * through the plain encode and decode forms, the signer fields through the IfPresent ones.
 */
#include "core/policy/ProcessInfo.hpp"

#include "core/model/Hashing.hpp"

namespace pellmark {

Value Codable<ProcessInfo>::encode(const ProcessInfo& info) {
    return KeyedEncoder()
        .encode("pid", info.pid)
        .encode("ppid", info.ppid)
        .encodeIfPresent("signingId", info.signingId)
        .encodeIfPresent("teamId", info.teamId)
        .encodeIfPresent("signerType", info.signerType)
        .finish();
}

ProcessInfo Codable<ProcessInfo>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // pid and ppid use decode, not decodeIfPresent, as the two fields are plain integers.
    return ProcessInfo{
        .pid = keyed.decode<std::int32_t>("pid"),
        .ppid = keyed.decode<std::int32_t>("ppid"),
        .signingId = keyed.decodeIfPresent<std::string>("signingId"),
        .teamId = keyed.decodeIfPresent<std::string>("teamId"),
        .signerType = keyed.decodeIfPresent<SignerType>("signerType"),
    };
}

} // namespace pellmark

std::size_t std::hash<pellmark::ProcessInfo>::operator()(const pellmark::ProcessInfo& info) const noexcept {
    // The hash takes the same five fields that encode writes.
    return pellmark::hashFields(info.pid, info.ppid, info.signingId, info.teamId, info.signerType);
}
