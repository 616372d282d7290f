// Activity events for the application's model tests, built field by field
// with the few values a case cares about.
#pragma once

#include <string>

#include "core/model/ActivityEvent.hpp"

namespace pellmark::apptest {

inline ActivityEvent makeEvent(std::string process, std::string target, double at,
                               Decision decision = Decision::allow(), ESEventType type = ESEventType::authOpen,
                               DecisionSource source = DecisionSource::categoryDefault()) {
    return ActivityEvent{.id = UUID::random(),
                         .type = type,
                         .processPath = std::move(process),
                         .targetPath = std::move(target),
                         .timestamp = Date::fromReference(at),
                         .decision = decision,
                         .processInfo = std::nullopt,
                         .source = source};
}

inline const Decision deferredAllow = Decision::deferred(ImmediateAction::allow);
inline const Decision deferredDeny = Decision::deferred(ImmediateAction::deny);

} // namespace pellmark::apptest
