// The system's record of one application: its name and icon, the identity at
// which its rules recognise its processes, its bundle, the code signature
// last observed for it, and how much activity it produced. Profiles are
// identified by `id` alone: equality and hashing look at nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "foundation/coding/UUID.hpp"
#include "core/model/EditingIdentity.hpp"
#include "core/model/IdentityTier.hpp"
#include "core/policy/ProcessInfo.hpp"
#include "core/policy/SignatureValidationResult.hpp"

namespace pellmark {

struct ApplicationProfile {
    UUID id;
    std::string displayName;
    std::optional<Bytes> iconData;
    IdentityTier identityTier = IdentityTier::path;
    // Team identifier, signing identifier, certificate hash as hexadecimal
    // text, or path, by the tier.
    std::string identityValue;
    std::optional<std::string> bundlePath;
    std::optional<SignatureValidationResult> observedSignatureResult;
    Date createdAt;
    Date updatedAt;
    std::optional<Date> firstSeenAt;
    std::optional<Date> lastSeenAt;
    std::int64_t totalEventCount = 0;
    std::int64_t blockedCount = 0;
    std::int64_t allowedCount = 0;

    // "All Applications": the rules that apply to every process.
    static const ApplicationProfile& globalProfile();
    // The product's own components, recognised by the maker's team.
    static const ApplicationProfile& tolvane();

    // A copy with the observed signature replaced (nothing clears it) and
    // `updatedAt` set; everything else, `createdAt` included, unchanged.
    ApplicationProfile updatingObservedSignatureResult(std::optional<SignatureValidationResult> result,
                                                       Date updatedAt) const;

    bool operator==(const ApplicationProfile& other) const { return id == other.id; }
};

// The identity of a new profile from its program's validated signature: the
// most specific of team, signing identifier, certificate hash and path that
// a valid signature offers; the path, unchanged, for any other result.
EditingIdentity determineTierAndValue(const SignatureValidationResult& result, const std::string& path);

// The signature an activity event's process description implies, so that the
// daemon can record what it observed without validating the executable.
// Nothing when there is no description or it names no signer class.
std::optional<SignatureValidationResult> observedSignatureResult(const std::optional<ProcessInfo>& info);

template <>
struct Codable<ApplicationProfile> {
    static Value encode(const ApplicationProfile& profile);
    static ApplicationProfile decode(const ValueDecoder& decoder);
};

} // namespace pellmark

template <>
struct std::hash<pellmark::ApplicationProfile> {
    std::size_t operator()(const pellmark::ApplicationProfile& profile) const noexcept {
        return std::hash<pellmark::UUID>{}(profile.id);
    }
};
