// How a user-facing rule or application profile names the accessing
// application: the editing form of a rule's identity.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class IdentityTier {
    teamID,
    signingID,
    // The value is the hash as lowercase hexadecimal text.
    certificateHash,
    // The value is the executable path; "*" stands for every process.
    path,
};

template <>
struct RawTextEnum<IdentityTier> {
    static constexpr std::string_view typeName = "IdentityTier";
    static constexpr std::array cases{
        std::pair{IdentityTier::teamID, std::string_view("teamID")},
        std::pair{IdentityTier::signingID, std::string_view("signingID")},
        std::pair{IdentityTier::certificateHash, std::string_view("certificateHash")},
        std::pair{IdentityTier::path, std::string_view("path")},
    };
};

std::string_view displayName(IdentityTier tier);

} // namespace pellmark
