// How a requested rule joins the stored rules of its profile, decided in
// memory: created as a new rule, or merged into one of the same scope
// (which may be widened to every operation), with redundant rules of that
// scope deleted; and how an updated rule absorbs the rest of its scope. The
// functions are pure: the callers read the stored rules and write the
// decision in one transaction.
//
// Scope: the same profile, identity, target, action and signing category;
// the operation, source, alert mode, id and dates do not count.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/model/AddRuleResult.hpp"
#include "core/model/PathRule.hpp"

namespace pellmark {

struct RulePersistenceDecision {
    AddRuleResult result;
    std::optional<PathRule> createdRule;
    std::optional<PathRule> updatedRule;
    std::vector<UUID> deletedRuleIDs;
    std::optional<Rule> ruleForDeferredResolution;

    bool hasChanges() const { return createdRule || updatedRule || !deletedRuleIDs.empty(); }
};

struct RuleUpdateDecision {
    PathRule updatedRule;
    std::vector<UUID> deletedRuleIDs;
};

// The plan of a whole batch of adds, each rule planned against the stored
// rules as the rules before it left them.
struct BatchRulePlan {
    std::vector<PathRule> inserts;
    std::map<UUID, PathRule> updates;
    std::set<UUID> deletedIDs;
    std::vector<AddRuleResult> results;
    std::vector<Rule> rulesForDeferredResolution;
    bool hasChanges = false;

    void record(const RulePersistenceDecision& decision);
    // Of each id only its last rule for deferred resolution stays, in the
    // order of those last ones.
    void keepLastDeferredRulePerID();
};

namespace RulePersistencePlanner {

bool sameScope(const PathRule& lhs, const PathRule& rhs);
// The oldest; on equal creation times the smaller upper-case id text.
const PathRule& canonicalRule(const std::vector<PathRule>& rules);
// The base raised to notify when any rule of the list notifies; never
// lowered. `now` stamps a raised rule.
PathRule mergingAlertModes(PathRule base, const std::vector<PathRule>& with, Date now);

RulePersistenceDecision planRulePersistence(const PathRule& rule, const std::vector<PathRule>& stored, Date now);
// `others`: the stored rules of the profile without the updated one.
RuleUpdateDecision planRuleUpdate(const PathRule& updated, const std::vector<PathRule>& others, Date now);

// A profile's stored rules after a decision with changes.
void applyDecision(std::vector<PathRule>& rules, const RulePersistenceDecision& decision);

} // namespace RulePersistencePlanner

} // namespace pellmark
