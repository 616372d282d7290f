// Whether one activity event passes an activity filter, in memory, with the
// meaning the daemon's store gives the same filter: path prefixes compared
// byte for byte, the search text as an ASCII case-insensitive substring of
// either path, an empty operation set, decision set or search text letting
// nothing through. Whether an event belongs to an alert's history is not
// written on the event, so a filter that asks for alert history only lets
// nothing through here: only the daemon can decide it.
#pragma once

#include "core/model/ActivityEvent.hpp"
#include "core/model/ActivityFilter.hpp"

namespace pellmark {

bool activityFilterAccepts(const ActivityFilter& filter, const ActivityEvent& event);

} // namespace pellmark
