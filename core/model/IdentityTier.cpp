/*
 * Gives each identity tier the label shown to the user.
 */
#include "core/model/IdentityTier.hpp"

namespace pellmark {

std::string_view displayName(IdentityTier tier) {
    switch (tier) {
    case IdentityTier::teamID: return "Team ID";
    case IdentityTier::signingID: return "Signing ID";
    case IdentityTier::certificateHash: return "Certificate Hash";
    case IdentityTier::path: return "Path";
    }
    // A value outside the enumerators yields an empty view.
    return {};
}

} // namespace pellmark
