/*
 * Picks the strongest identity tier for which a value is actually known, falling back through
 * weaker tiers one by one.
 */
#include "core/model/EditingIdentity.hpp"

#include "foundation/text/HexString.hpp"
#include "foundation/text/Whitespace.hpp"

namespace pellmark {

namespace {

// An absent text and a present but blank one are both unusable.
bool isUsable(const std::optional<std::string>& text) { return text && !isBlank(*text); }

} // namespace

EditingIdentity EditingIdentity::autoDetect(const std::optional<std::string>& teamID,
                                            const std::optional<std::string>& signingID,
                                            const std::optional<Bytes>& certHash,
                                            const std::optional<std::string>& path) {
    if (isUsable(teamID)) return {IdentityTier::teamID, *teamID};
    if (isUsable(signingID)) return {IdentityTier::signingID, *signingID};
    // The hash becomes hexadecimal text, the value form of the certificate-hash tier; an empty
    // byte string falls through to the path.
    if (certHash && !certHash->empty()) return {IdentityTier::certificateHash, hexString(*certHash)};
    if (isUsable(path)) return {IdentityTier::path, *path};
    // Callers get the path tier with an empty value here, not an error.
    return {IdentityTier::path, ""};
}

} // namespace pellmark
