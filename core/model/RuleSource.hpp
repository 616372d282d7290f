// Where a rule comes from. Between two equally specific rules a user's own
// rule wins over one from a pack, the system or device management.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class RuleSource { user, pack, system, mdm };

template <>
struct RawTextEnum<RuleSource> {
    static constexpr std::string_view typeName = "RuleSource";
    static constexpr std::array cases{
        std::pair{RuleSource::user, std::string_view("user")},
        std::pair{RuleSource::pack, std::string_view("pack")},
        std::pair{RuleSource::system, std::string_view("system")},
        std::pair{RuleSource::mdm, std::string_view("mdm")},
    };
};

// 1 for `user`, 0 for the others.
constexpr int sameTierPrecedenceRank(RuleSource source) { return source == RuleSource::user ? 1 : 0; }

} // namespace pellmark
