// The kind of identifier an allowlist entry matches. Ordered by raw value;
// encoded as that integer, and only 0 to 3 decode.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class AllowlistTier : std::int64_t { binaryHash = 0, certificateHash = 1, teamID = 2, pathPrefix = 3 };

template <>
struct RawIntEnum<AllowlistTier> {
    static constexpr std::string_view typeName = "AllowlistTier";
    static constexpr std::array cases{
        std::pair{AllowlistTier::binaryHash, std::int64_t{0}},
        std::pair{AllowlistTier::certificateHash, std::int64_t{1}},
        std::pair{AllowlistTier::teamID, std::int64_t{2}},
        std::pair{AllowlistTier::pathPrefix, std::int64_t{3}},
    };
};

} // namespace pellmark
