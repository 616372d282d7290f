/*
 * Builds a statistics error's what() text from its case prefix and reason.
 */
#include "core/model/StatsError.hpp"

namespace pellmark {

namespace {

// Every case other than invalidProcessPath takes the event-type prefix.
std::string describe(StatsError::Case kind, const std::string& reason) {
    return (kind == StatsError::Case::invalidProcessPath ? "Invalid process path: " : "Invalid event type: ") + reason;
}

} // namespace

// The base is built before the members, so describe reads `reason` before it is moved into
// reason_.
StatsError::StatsError(Case kind, std::string reason)
    : std::runtime_error(describe(kind, reason)), kind_(kind), reason_(std::move(reason)) {}

} // namespace pellmark
