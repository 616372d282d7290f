/*
 * Adds counts to a StatsCounts, either from a decision or from another StatsCounts. A deferred
 * decision adds to pending and to exactly one of pendingAllow or pendingDeny.
 */
#include "daemon/database/StatsCounts.hpp"

namespace pellmark {

void StatsCounts::add(Decision decision, std::int64_t count) {
    switch (decision.kind()) {
    case Decision::Kind::allow: allowed += count; break;
    case Decision::Kind::deny: blocked += count; break;
    case Decision::Kind::deferred:
        pending += count;
        (decision.isAllowedOutcome() ? pendingAllow : pendingDeny) += count;
        break;
    }
}

void StatsCounts::add(const StatsCounts& other) {
    blocked += other.blocked;
    allowed += other.allowed;
    pending += other.pending;
    pendingAllow += other.pendingAllow;
    pendingDeny += other.pendingDeny;
}

} // namespace pellmark
