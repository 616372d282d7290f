// The reach of an alert suppression: one rule for one process, or every
// rule for one process. Also sent alone, as its raw text, with the request
// that creates a suppression.
#pragma once

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class AlertSuppressionScope { ruleProcess, globalProcess };

template <>
struct RawTextEnum<AlertSuppressionScope> {
    static constexpr std::string_view typeName = "AlertSuppressionScope";
    static constexpr std::array cases{
        std::pair{AlertSuppressionScope::ruleProcess, std::string_view("rule_process")},
        std::pair{AlertSuppressionScope::globalProcess, std::string_view("global_process")},
    };
};

} // namespace pellmark
