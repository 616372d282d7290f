/*
 * Decides in memory how an added or updated rule changes its profile's stored rules. Same-scope
 * rules are found first. A rule for every operation absorbs the narrower rules of its scope into
 * the oldest one, and alert modes only rise when merging. Otherwise an exact duplicate is reused,
 * or the rule is created. applyDecision replays one decision onto an in-memory rule list.
 * BatchRulePlan folds the decisions of a batch into a single set of inserts, updates and deletes,
 * rewriting earlier results that a later decision replaced or deleted.
 */
#include "daemon/RulePersistencePlanner.hpp"

#include <algorithm>

namespace pellmark::RulePersistencePlanner {

// The operation, source, alert mode, id and dates are left out, so rules that differ only in those
// compete for one slot.
bool sameScope(const PathRule& lhs, const PathRule& rhs) {
    return lhs.profileID == rhs.profileID && lhs.identityTier == rhs.identityTier &&
           lhs.identityValue == rhs.identityValue && lhs.targetPattern == rhs.targetPattern &&
           lhs.action == rhs.action && lhs.signingCategory == rhs.signingCategory;
}

// The caller must pass a non-empty list; both calls below check this first.
const PathRule& canonicalRule(const std::vector<PathRule>& rules) {
    return *std::min_element(rules.begin(), rules.end(), [](const PathRule& lhs, const PathRule& rhs) {
        // Ties on creation time fall back to the id text, so the same stored set always yields the
        // same survivor.
        if (lhs.createdAt != rhs.createdAt) return lhs.createdAt < rhs.createdAt;
        return lhs.id.uuidString() < rhs.id.uuidString();
    });
}

PathRule mergingAlertModes(PathRule base, const std::vector<PathRule>& with, Date now) {
    for (const PathRule& rule : with) {
        // Only none is raised to notify; a notify base is kept, and updatedAt changes only when a
        // raise happens.
        if (base.alertMode == RuleAlertMode::none && rule.alertMode == RuleAlertMode::notify) {
            base.alertMode = RuleAlertMode::notify;
            base.updatedAt = now;
        }
    }
    return base;
}

namespace {

std::vector<PathRule> sameScopeRules(const PathRule& rule, const std::vector<PathRule>& stored) {
    std::vector<PathRule> same;
    for (const PathRule& candidate : stored) {
        if (sameScope(candidate, rule)) same.push_back(candidate);
    }
    return same;
}

// Used to delete every rule of a scope except the one kept as canonical.
std::vector<UUID> idsExcept(const std::vector<PathRule>& rules, const UUID& kept) {
    std::vector<UUID> ids;
    for (const PathRule& rule : rules) {
        if (rule.id != kept) ids.push_back(rule.id);
    }
    return ids;
}

// Takes the list by value, so appending the requested rule leaves the caller's list untouched.
std::vector<PathRule> followedBy(std::vector<PathRule> rules, const PathRule& last) {
    rules.push_back(last);
    return rules;
}

} // namespace

RulePersistenceDecision planRulePersistence(const PathRule& rule, const std::vector<PathRule>& stored, Date now) {
    const std::vector<PathRule> same = sameScopeRules(rule, stored);
    std::vector<PathRule> broader;
    for (const PathRule& candidate : same) {
        if (candidate.operation == FileOperation::any) broader.push_back(candidate);
    }

    // An existing every-operation rule already covers the request, so nothing is created. Example:
    // stored A (read, none) and B (any, none), request (write, notify). broader is [B], and B is
    // raised to notify and returned as the update. A is deleted.
    if (!broader.empty()) {
        const PathRule canonical = canonicalRule(broader);
        const PathRule merged = mergingAlertModes(canonical, followedBy(same, rule), now);
        return RulePersistenceDecision{
            .result = AddRuleResult::merged(merged.toRule()),
            .createdRule = std::nullopt,
            .updatedRule = merged == canonical ? std::nullopt : std::optional<PathRule>(merged),
            .deletedRuleIDs = idsExcept(same, canonical.id),
            .ruleForDeferredResolution = std::nullopt,
        };
    }

    // The request covers every operation but only narrower rules of its scope are stored. The
    // oldest of those is widened to any and kept, so its id survives, and the rest are deleted.
    if (rule.operation == FileOperation::any && !same.empty()) {
        const PathRule canonical = canonicalRule(same);
        PathRule widened = canonical;
        widened.operation = FileOperation::any;
        widened.updatedAt = now;
        const PathRule updated = mergingAlertModes(widened, followedBy(same, rule), now);
        return RulePersistenceDecision{
            .result = AddRuleResult::merged(updated.toRule()),
            .createdRule = std::nullopt,
            .updatedRule = updated,
            .deletedRuleIDs = idsExcept(same, canonical.id),
            .ruleForDeferredResolution = updated.toRule(),
        };
    }

    // The first stored rule that isDuplicate matches wins. Unlike the merges above, here the
    // request's alert mode replaces the stored one, so notify can become none.
    for (const PathRule& candidate : stored) {
        if (!candidate.isDuplicate(rule)) continue;
        if (candidate.alertMode == rule.alertMode) {
            // Same alert mode means no changes at all; the stored rule is reported as merged.
            return RulePersistenceDecision{.result = AddRuleResult::merged(candidate.toRule())};
        }
        PathRule changed = candidate;
        changed.alertMode = rule.alertMode;
        changed.updatedAt = now;
        return RulePersistenceDecision{.result = AddRuleResult::merged(changed.toRule()), .updatedRule = changed};
    }

    // Nothing in the scope absorbs the request, so it is stored as given and queued for deferred
    // resolution.
    return RulePersistenceDecision{
        .result = AddRuleResult::created(rule.toRule()),
        .createdRule = rule,
        .ruleForDeferredResolution = rule.toRule(),
    };
}

RuleUpdateDecision planRuleUpdate(const PathRule& updated, const std::vector<PathRule>& others, Date now) {
    const std::vector<PathRule> same = sameScopeRules(updated, others);
    // Widening happens if the edited rule or any other rule of its scope covers every operation.
    // The edited rule keeps its id and absorbs the whole scope.
    const bool widen = updated.operation == FileOperation::any ||
                       std::any_of(same.begin(), same.end(),
                                   [](const PathRule& rule) { return rule.operation == FileOperation::any; });
    if (widen) {
        PathRule widened = updated;
        widened.operation = FileOperation::any;
        widened.updatedAt = now;
        // The edited rule is listed first so that its own notify also counts when the alert mode
        // is raised.
        std::vector<PathRule> with{updated};
        with.insert(with.end(), same.begin(), same.end());
        std::vector<UUID> deleted;
        for (const PathRule& rule : same) deleted.push_back(rule.id);
        return RuleUpdateDecision{mergingAlertModes(widened, with, now), std::move(deleted)};
    }
    // Without widening, only exact duplicates of the edited rule are removed; same-scope rules
    // with other operations stay.
    std::vector<UUID> deleted;
    for (const PathRule& rule : others) {
        if (rule.isDuplicate(updated)) deleted.push_back(rule.id);
    }
    return RuleUpdateDecision{updated, std::move(deleted)};
}

// The steps run in this order: update, then delete, then create. The created rule is appended
// last, so the deleted ids can never filter it out.
void applyDecision(std::vector<PathRule>& rules, const RulePersistenceDecision& decision) {
    if (decision.updatedRule) {
        const auto found = std::find_if(rules.begin(), rules.end(),
                                        [&](const PathRule& rule) { return rule.id == decision.updatedRule->id; });
        if (found != rules.end()) {
            *found = *decision.updatedRule;
        } else {
            // An update to an id not in the list is appended rather than dropped.
            rules.push_back(*decision.updatedRule);
        }
    }
    std::erase_if(rules, [&](const PathRule& rule) {
        return std::find(decision.deletedRuleIDs.begin(), decision.deletedRuleIDs.end(), rule.id) !=
               decision.deletedRuleIDs.end();
    });
    if (decision.createdRule) rules.push_back(*decision.createdRule);
}

} // namespace pellmark::RulePersistencePlanner

namespace pellmark {

// Keeps the batch consistent with each new decision. Earlier results and deferred rules that this
// decision replaced or deleted are rewritten to the surviving rule. Writes to rules inserted
// earlier in the batch are folded into those inserts, so the store never sees an update or delete
// for a row it does not yet have.
void BatchRulePlan::record(const RulePersistenceDecision& decision) {
    if (decision.updatedRule) {
        const Rule replacement = decision.updatedRule->toRule();
        for (AddRuleResult& result : results) {
            if (result.rule().id != replacement.id) continue;
            // The rule is refreshed, but each earlier result keeps its created or merged kind.
            result = result.wasMerged() ? AddRuleResult::merged(replacement) : AddRuleResult::created(replacement);
        }
        for (Rule& rule : rulesForDeferredResolution) {
            if (rule.id == replacement.id) rule = replacement;
        }
    }
    if (!decision.deletedRuleIDs.empty()) {
        const auto deleted = [&](const UUID& id) {
            return std::find(decision.deletedRuleIDs.begin(), decision.deletedRuleIDs.end(), id) !=
                   decision.deletedRuleIDs.end();
        };
        for (AddRuleResult& result : results) {
            // A result whose rule was absorbed now reports the surviving rule as merged.
            if (deleted(result.rule().id)) result = AddRuleResult::merged(decision.result.rule());
        }
        for (Rule& rule : rulesForDeferredResolution) {
            if (deleted(rule.id)) rule = decision.result.rule();
        }
    }
    results.push_back(decision.result);
    hasChanges = hasChanges || decision.hasChanges();
    if (decision.createdRule) inserts.push_back(*decision.createdRule);
    if (decision.updatedRule) {
        const auto inserted = std::find_if(inserts.begin(), inserts.end(),
                                           [&](const PathRule& rule) { return rule.id == decision.updatedRule->id; });
        // Example: request 1 creates X, and request 2 (any) widens X. The insert of X is
        // rewritten, and no update is recorded.
        if (inserted != inserts.end()) {
            *inserted = *decision.updatedRule;
        } else {
            // A later update of the same stored id overwrites the earlier one.
            updates.insert_or_assign(decision.updatedRule->id, *decision.updatedRule);
        }
    }
    for (const UUID& id : decision.deletedRuleIDs) {
        const auto inserted =
            std::find_if(inserts.begin(), inserts.end(), [&](const PathRule& rule) { return rule.id == id; });
        // The rule never reached the store, so dropping its insert and any pending update is
        // enough.
        if (inserted != inserts.end()) {
            inserts.erase(inserted);
            updates.erase(id);
        } else {
            deletedIDs.insert(id);
        }
    }
    if (decision.ruleForDeferredResolution) rulesForDeferredResolution.push_back(*decision.ruleForDeferredResolution);
}

// Walks from the back and keeps each id's first sighting, then reverses. Example: [A1, B, A2]
// becomes [A2, B], then [B, A2]. Each lookup scans kept, so the cost is quadratic in the list
// length.
void BatchRulePlan::keepLastDeferredRulePerID() {
    std::vector<Rule> kept;
    for (auto rule = rulesForDeferredResolution.rbegin(); rule != rulesForDeferredResolution.rend(); ++rule) {
        const bool later = std::any_of(kept.begin(), kept.end(), [&](const Rule& seen) { return seen.id == rule->id; });
        if (!later) kept.push_back(*rule);
    }
    std::reverse(kept.begin(), kept.end());
    rulesForDeferredResolution = std::move(kept);
}

} // namespace pellmark
