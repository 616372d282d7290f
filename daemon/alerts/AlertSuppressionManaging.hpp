// Silences the process behind an alert occurrence, for the occurrence's rule
// or for every rule, and lists and removes those silencings.
#pragma once

#include <vector>

#include "core/model/AlertSuppression.hpp"
#include "core/model/AlertSuppressionScope.hpp"

namespace pellmark {

class AlertSuppressionManaging {
public:
    virtual ~AlertSuppressionManaging() = default;

    // Finds the equal suppression or stores a new one. Throws
    // DaemonError::invalidArgument("Unknown alert occurrence ID") for an
    // occurrence without detail, DatabaseError when the store fails.
    virtual AlertSuppression createSuppression(const UUID& occurrenceID, AlertSuppressionScope scope) = 0;
    // The suppressions that silence this occurrence's process: the global
    // ones of its identity and those for its own rule, newest first. Throws
    // as createSuppression.
    virtual std::vector<AlertSuppression> suppressions(const UUID& occurrenceID) = 0;
    // True when a row was deleted.
    virtual bool deleteSuppression(const UUID& id) = 0;
};

} // namespace pellmark
