// The answer given at once to an access whose decision is left to the user.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class ImmediateAction { allow, deny };

template <>
struct RawTextEnum<ImmediateAction> {
    static constexpr std::string_view typeName = "ImmediateAction";
    static constexpr std::array cases{
        std::pair{ImmediateAction::allow, std::string_view("allow")},
        std::pair{ImmediateAction::deny, std::string_view("deny")},
    };
};

} // namespace pellmark
