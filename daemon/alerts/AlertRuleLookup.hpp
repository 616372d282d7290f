// Finds the rule behind a decision for alert classification: a stored path
// rule first, else a rule of an applied protection pack, each with the
// reference alerts are grouped under and the alert mode in force for it
// (a stored override, else the rule's own mode). Runs inside the
// classifier's write transaction.
#pragma once

#include <optional>

#include <SQLiteCpp/Database.h>

#include "core/model/Rule.hpp"
#include "core/model/RuleAlertMode.hpp"
#include "core/model/RuleReference.hpp"

namespace pellmark {

struct AlertRuleMatch {
    Rule rule;
    RuleReference reference;
    RuleAlertMode alertMode = RuleAlertMode::none;
};

namespace AlertRuleLookup {

// Nothing when no stored path rule and no compiled pack rule has the id.
// A pack that fails to compile is passed over.
std::optional<AlertRuleMatch> match(SQLite::Database& db, const UUID& ruleID);

// The override's mode for the reference, else `fallback`; a stored text
// that is no mode leaves `fallback`.
RuleAlertMode effectiveMode(SQLite::Database& db, const RuleReference& reference, RuleAlertMode fallback);

} // namespace AlertRuleLookup

} // namespace pellmark
