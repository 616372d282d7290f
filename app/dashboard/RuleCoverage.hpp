// Which processes of the retained activity a set of new or changed rules
// settles, and with which decision. A rule covers an event when its target
// pattern matches the event's file, its identity matches the event's
// process and its operation includes the event's (a rule for writes does not
// settle a read). A process is settled only when every one of its pending
// events is covered; the last covering rule in the given order decides.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model/ActivityEvent.hpp"
#include "core/model/PathRule.hpp"

namespace pellmark {

struct CoveredDecisions {
    std::map<std::string, Decision> decisions;
    std::set<std::string> coveredPaths;
};

struct EventIdentityIndex {
    std::unordered_map<std::string, std::vector<const ActivityEvent*>> bySigningID;
    std::unordered_map<std::string, std::vector<const ActivityEvent*>> byTeamID;
};

// Identifiers trimmed of white space and line breaks; empty ones are left out.
EventIdentityIndex indexEventsByIdentity(const std::vector<ActivityEvent>& events);

// The events a rule can cover by its identity alone.
std::vector<const ActivityEvent*> candidateEvents(const PathRule& rule, const std::vector<ActivityEvent>& events,
                                                  const EventIdentityIndex& index);

CoveredDecisions pendingDecisionsCoveredBy(const std::vector<PathRule>& rules, const std::vector<ActivityEvent>& events);

} // namespace pellmark
