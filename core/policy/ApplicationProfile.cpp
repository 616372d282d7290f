/*
 * Supplies the two built-in profiles, derives a profile's identity and observed signature from
 * what is known of a process, and codes profiles to keyed values. The built-ins are each built
 * once, on first call, and returned by reference. determineTierAndValue works from a validated
 * signature, while observedSignatureResult rebuilds a result from an event's process description
 * without validating the executable. Encoding leaves out absent optional fields; decoding reads
 * them back as absent and reads missing counters as 0.
 */
#include "core/policy/ApplicationProfile.hpp"

namespace pellmark {

namespace {

// Both built-in profiles date from the Unix epoch, as the database seeds them.
constexpr Date builtInDate = Date::fromUnix(0);

// The identifier text is parsed and dereferenced without a check, so every id passed must parse;
// both dates are the epoch.
ApplicationProfile builtInProfile(const char* id, const char* name, IdentityTier tier, const char* value) {
    return ApplicationProfile{.id = *UUID::fromString(id),
                              .displayName = name,
                              .identityTier = tier,
                              .identityValue = value,
                              .createdAt = builtInDate,
                              .updatedAt = builtInDate};
}

} // namespace

const ApplicationProfile& ApplicationProfile::globalProfile() {
    // Built on first call; it matches at path tier with the value "*".
    static const ApplicationProfile profile = builtInProfile("00000000-0000-0000-0000-000000000000",
                                                             "All Applications", IdentityTier::path, "*");
    return profile;
}

const ApplicationProfile& ApplicationProfile::tolvane() {
    // Built on first call and recognised at team-identifier tier.
    static const ApplicationProfile profile =
        builtInProfile("5EED0000-0000-0000-0000-000000000001", "Tolvane", IdentityTier::teamID, "K7PWD4NR2X");
    return profile;
}

ApplicationProfile ApplicationProfile::updatingObservedSignatureResult(std::optional<SignatureValidationResult> result,
                                                                       Date updatedAt) const {
    // The change goes to a copy, so this profile is left as it was; passing nullopt leaves the
    // copy with no observed signature.
    ApplicationProfile copy = *this;
    copy.observedSignatureResult = std::move(result);
    copy.updatedAt = updatedAt;
    return copy;
}

EditingIdentity determineTierAndValue(const SignatureValidationResult& result, const std::string& path) {
    // A result carrying signature details goes to auto-detection with team, signing identifier,
    // certificate hash and path. Any result without them gives path tier with the path unchanged.
    if (const SignatureInfo* info = result.info()) {
        return EditingIdentity::autoDetect(info->teamId, info->signingId, info->certificateHash, path);
    }
    return {IdentityTier::path, path};
}

std::optional<SignatureValidationResult> observedSignatureResult(const std::optional<ProcessInfo>& info) {
    // No description, or one without a signer class, yields nothing.
    if (!info || !info->signerType) return std::nullopt;
    // Ad-hoc and unsigned map to their own results, with no signature details; the three signed
    // classes fall through to a valid result.
    switch (*info->signerType) {
    case SignerType::adHoc: return SignatureValidationResult::adHocSigned();
    case SignerType::unsigned_: return SignatureValidationResult::unsigned_();
    case SignerType::appleSystem:
    case SignerType::appStore:
    case SignerType::developerID: break;
    }
    // The details hold the description's signing identifier, team and signer class; every field
    // not named here keeps its default.
    return SignatureValidationResult::valid(
        SignatureInfo{.signingId = info->signingId, .teamId = info->teamId, .signerType = *info->signerType});
}

// Optional fields that are absent are left out of the value, not written empty.
Value Codable<ApplicationProfile>::encode(const ApplicationProfile& profile) {
    return KeyedEncoder()
        .encode("id", profile.id)
        .encode("displayName", profile.displayName)
        .encodeIfPresent("iconData", profile.iconData)
        .encode("identityTier", profile.identityTier)
        .encode("identityValue", profile.identityValue)
        .encodeIfPresent("bundlePath", profile.bundlePath)
        .encodeIfPresent("observedSignatureResult", profile.observedSignatureResult)
        .encode("createdAt", profile.createdAt)
        .encode("updatedAt", profile.updatedAt)
        .encodeIfPresent("firstSeenAt", profile.firstSeenAt)
        .encodeIfPresent("lastSeenAt", profile.lastSeenAt)
        .encode("totalEventCount", profile.totalEventCount)
        .encode("blockedCount", profile.blockedCount)
        .encode("allowedCount", profile.allowedCount)
        .finish();
}

ApplicationProfile Codable<ApplicationProfile>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // Identifier, name, tier, identity value and both dates must be present; the three counters
    // read as 0 when missing.
    return ApplicationProfile{
        .id = keyed.decode<UUID>("id"),
        .displayName = keyed.decode<std::string>("displayName"),
        .iconData = keyed.decodeIfPresent<Bytes>("iconData"),
        .identityTier = keyed.decode<IdentityTier>("identityTier"),
        .identityValue = keyed.decode<std::string>("identityValue"),
        .bundlePath = keyed.decodeIfPresent<std::string>("bundlePath"),
        .observedSignatureResult = keyed.decodeIfPresent<SignatureValidationResult>("observedSignatureResult"),
        .createdAt = keyed.decode<Date>("createdAt"),
        .updatedAt = keyed.decode<Date>("updatedAt"),
        .firstSeenAt = keyed.decodeIfPresent<Date>("firstSeenAt"),
        .lastSeenAt = keyed.decodeIfPresent<Date>("lastSeenAt"),
        .totalEventCount = keyed.decodeOr<std::int64_t>("totalEventCount", 0),
        .blockedCount = keyed.decodeOr<std::int64_t>("blockedCount", 0),
        .allowedCount = keyed.decodeOr<std::int64_t>("allowedCount", 0),
    };
}

} // namespace pellmark
