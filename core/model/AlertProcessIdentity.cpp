/*
 * Picks the strongest process identity that an activity event offers. It codes that identity as an
 * object with "kind" and "value" keys, and hashes it from the same two fields so it can serve as a
 * key in unordered containers.
 */
#include "core/model/AlertProcessIdentity.hpp"

#include "core/model/Hashing.hpp"

namespace pellmark {

namespace {

// An absent text and an empty text both count as missing.
bool isNonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

} // namespace

AlertProcessIdentity AlertProcessIdentity::strongest(const ActivityEvent& event) {
    // Both identifiers must be present and non-empty, otherwise the path is used. For example,
    // team "T1" with signing identifier "tool" gives the value "T1:tool".
    if (const auto& info = event.processInfo; info && isNonEmpty(info->teamId) && isNonEmpty(info->signingId)) {
        // Team first, although the kind's text names the signing identifier
        // first: stored group keys depend on this order.
        return {AlertProcessIdentityKind::signingIDTeamID, *info->teamId + ":" + *info->signingId};
    }
    if (!event.processPath.empty()) return {AlertProcessIdentityKind::executablePath, event.processPath};
    // The marker text is the same as the kind's raw text "unknown".
    return {AlertProcessIdentityKind::unknown, "unknown"};
}

Value Codable<AlertProcessIdentity>::encode(const AlertProcessIdentity& identity) {
    return KeyedEncoder().encode("kind", identity.kind).encode("value", identity.value).finish();
}

AlertProcessIdentity Codable<AlertProcessIdentity>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return {keyed.decode<AlertProcessIdentityKind>("kind"), keyed.decode<std::string>("value")};
}

} // namespace pellmark

// Hashes exactly the two fields that operator== compares, so equal identities hash equal.
std::size_t std::hash<pellmark::AlertProcessIdentity>::operator()(
    const pellmark::AlertProcessIdentity& identity) const noexcept {
    return pellmark::hashFields(pellmark::rawValue(identity.kind), identity.value);
}
