// The flow through which a protection pack was first applied.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class AppliedProtectionPackSource {
    setup,
    manageRules,
    // The daemon itself, which applies the system pack at "/".
    system,
};

template <>
struct RawTextEnum<AppliedProtectionPackSource> {
    static constexpr std::string_view typeName = "AppliedProtectionPackSource";
    static constexpr std::array cases{
        std::pair{AppliedProtectionPackSource::setup, std::string_view("setup")},
        std::pair{AppliedProtectionPackSource::manageRules, std::string_view("manageRules")},
        std::pair{AppliedProtectionPackSource::system, std::string_view("system")},
    };
};

} // namespace pellmark
