// Whether a match of a rule raises an alert.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class RuleAlertMode { none, notify };

template <>
struct RawTextEnum<RuleAlertMode> {
    static constexpr std::string_view typeName = "RuleAlertMode";
    static constexpr std::array cases{
        std::pair{RuleAlertMode::none, std::string_view("none")},
        std::pair{RuleAlertMode::notify, std::string_view("notify")},
    };
};

} // namespace pellmark
