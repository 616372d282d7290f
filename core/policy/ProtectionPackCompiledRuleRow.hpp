// A compiled pack rule with the definition it came from.
#pragma once

#include <string>

#include "core/model/Rule.hpp"

namespace pellmark {

struct ProtectionPackCompiledRuleRow {
    std::string ruleDefinitionID;
    RuleAlertMode defaultAlertMode = RuleAlertMode::none;
    Rule rule;

    bool operator==(const ProtectionPackCompiledRuleRow&) const = default;
};

} // namespace pellmark
