// The first rule of a scan whose pattern ran out of time, and whether the
// scan took it as applying (it denies) or passed over it. The rule cache
// counts and logs these; the scan itself stays free of side effects.
#pragma once

#include "foundation/coding/UUID.hpp"

namespace pellmark {

struct UndecidedRuleMatch {
    UUID ruleId;
    bool applied = false;

    bool operator==(const UndecidedRuleMatch&) const = default;
};

} // namespace pellmark
