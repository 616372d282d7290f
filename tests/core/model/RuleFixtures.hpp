// A rule with plain defaults that tests change field by field.
#pragma once

#include "core/model/Rule.hpp"

namespace pellmark::testing {

inline Rule makeRule() {
    return Rule{.id = *UUID::fromString("6F9619FF-8B86-4011-B42D-00C04FC964FF"),
                .targetPattern = PathPattern::glob("~/.ssh/**"),
                .action = Decision::allow(),
                .createdAt = Date::fromReference(700000000.25),
                .updatedAt = Date::fromReference(700000100.5)};
}

} // namespace pellmark::testing
