// What the request service reads and changes of the alert store: the
// detail of one occurrence, and the suppressions of a process identity.
// Failures are thrown; a DaemonError thrown here reaches the application
// unchanged.
#pragma once

#include <optional>
#include <vector>

#include "core/model/AlertDetail.hpp"
#include "core/model/AlertSuppression.hpp"
#include "core/model/AlertSuppressionScope.hpp"

namespace pellmark {

class AlertStore {
public:
    virtual ~AlertStore() = default;
    virtual std::optional<AlertDetail> alertDetail(const UUID& occurrenceID) = 0;
    virtual std::vector<AlertSuppression> suppressions(const UUID& occurrenceID) = 0;
    virtual AlertSuppression createSuppression(const UUID& occurrenceID, AlertSuppressionScope scope) = 0;
    // Whether a suppression was deleted.
    virtual bool deleteSuppression(const UUID& id) = 0;
};

} // namespace pellmark
