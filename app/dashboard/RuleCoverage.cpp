/*
 * Decides which processes in the retained activity a batch of rules settles. Events are indexed
 * once by trimmed signing and team identifier, so identity rules scan only events that share their
 * identifier, while path rules scan every event. Each candidate is then tested on operation,
 * target pattern and identity. Covered events and one decision per process are collected, and a
 * process that has a pending event left uncovered is withheld from the result.
 */
#include "app/dashboard/RuleCoverage.hpp"

#include <unordered_set>

#include "core/policy/GlobMatcher.hpp"
#include "foundation/text/Whitespace.hpp"

namespace pellmark {

namespace {

std::string trimmed(std::string_view text) { return std::string(trimWhitespaceAndNewlines(text)); }

// An empty key never matches, so a rule with a blank identifier finds no candidates.
const std::vector<const ActivityEvent*>* lookup(
    const std::unordered_map<std::string, std::vector<const ActivityEvent*>>& index, const std::string& key) {
    if (key.empty()) return nullptr;
    const auto found = index.find(key);
    return found == index.end() ? nullptr : &found->second;
}

// Both sides are trimmed before comparing, the same way the index keys are. A path rule needs its
// compiled process pattern and matches nothing without one.
bool identityMatches(const PathRule& rule, const ActivityEvent& event, const GlobMatcher::CompiledPattern* process) {
    const auto value = trimmed(rule.identityValue);
    switch (rule.identityTier) {
    case IdentityTier::teamID:
        return !value.empty() && event.processInfo && event.processInfo->teamId &&
               trimmed(*event.processInfo->teamId) == value;
    case IdentityTier::signingID:
        return !value.empty() && event.processInfo && event.processInfo->signingId &&
               trimmed(*event.processInfo->signingId) == value;
    case IdentityTier::path: return process && GlobMatcher::matchesCompiled(*process, event.processPath);
    // Certificate-hash rules never cover an event.
    case IdentityTier::certificateHash: return false;
    }
    return false;
}

bool operationMatches(const PathRule& rule, const ActivityEvent& event) {
    return rule.operation == FileOperation::any || rule.operation == fileOperation(event.type);
}

} // namespace

EventIdentityIndex indexEventsByIdentity(const std::vector<ActivityEvent>& events) {
    EventIdentityIndex index;
    for (const auto& event : events) {
        if (!event.processInfo) continue;
        // The index stores pointers into `events`, so it is valid only while that vector lives
        // unchanged.
        if (const auto& id = event.processInfo->signingId) {
            if (auto key = trimmed(*id); !key.empty()) index.bySigningID[std::move(key)].push_back(&event);
        }
        if (const auto& id = event.processInfo->teamId) {
            if (auto key = trimmed(*id); !key.empty()) index.byTeamID[std::move(key)].push_back(&event);
        }
    }
    return index;
}

std::vector<const ActivityEvent*> candidateEvents(const PathRule& rule, const std::vector<ActivityEvent>& events,
                                                  const EventIdentityIndex& index) {
    const std::vector<const ActivityEvent*>* found = nullptr;
    switch (rule.identityTier) {
    // Path rules have no identifier to look up, so every event is a candidate and the pattern test
    // decides.
    case IdentityTier::path: {
        std::vector<const ActivityEvent*> all;
        all.reserve(events.size());
        for (const auto& event : events) all.push_back(&event);
        return all;
    }
    case IdentityTier::signingID: found = lookup(index.bySigningID, trimmed(rule.identityValue)); break;
    case IdentityTier::teamID: found = lookup(index.byTeamID, trimmed(rule.identityValue)); break;
    case IdentityTier::certificateHash: break;
    }
    // The matching bucket is copied out. A missing bucket, or a certificate-hash rule, gives no
    // candidates.
    return found ? *found : std::vector<const ActivityEvent*>{};
}

CoveredDecisions pendingDecisionsCoveredBy(const std::vector<PathRule>& rules, const std::vector<ActivityEvent>& events) {
    CoveredDecisions result;
    if (rules.empty() || events.empty()) return result;
    const auto index = indexEventsByIdentity(events);
    std::map<std::string, Decision> decided;
    std::unordered_set<const ActivityEvent*> covered;
    for (const auto& rule : rules) {
        const auto target = GlobMatcher::compilePathPattern(rule.targetPattern);
        std::optional<GlobMatcher::CompiledPattern> process;
        // The process pattern comes from the rule's converted form and is compiled once per rule,
        // not once per event.
        if (rule.identityTier == IdentityTier::path) process = GlobMatcher::compilePathPattern(rule.toRule().processPattern);
        for (const auto* event : candidateEvents(rule, events, index)) {
            if (!operationMatches(rule, *event) || !GlobMatcher::matchesCompiled(target, event->targetPath) ||
                !identityMatches(rule, *event, process ? &*process : nullptr)) {
                continue;
            }
            covered.insert(event);
            // A later rule overwrites an earlier one for the same process path. If rules A and
            // then B both cover an event of /bin/x, B's action is the decision.
            decided.insert_or_assign(event->processPath, rule.action);
        }
    }
    // A process whose pending events are only partly settled keeps asking.
    std::unordered_set<std::string> unsettled;
    for (const auto& event : events) {
        // Only deferred events count as pending. A process with one covered and one uncovered
        // pending event is left out of the result entirely.
        if (event.decision.isDeferredOutcome() && decided.contains(event.processPath) && !covered.contains(&event)) {
            unsettled.insert(event.processPath);
        }
    }
    for (auto& [path, decision] : decided) {
        if (unsettled.contains(path)) continue;
        result.decisions.emplace(path, decision);
        result.coveredPaths.insert(path);
    }
    return result;
}

} // namespace pellmark
