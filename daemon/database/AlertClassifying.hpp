// Turns stored activity events into alert outcomes: grouping, occurrences
// within the quiet period and suppressions are the classifier's business.
// The alert store implements it.
#pragma once

#include <vector>

#include "core/model/ActivityEvent.hpp"
#include "daemon/database/AlertClassificationResult.hpp"

namespace pellmark {

class AlertClassifying {
public:
    virtual ~AlertClassifying() = default;

    // One result per event it has something to say about, each naming its
    // event by id. Throws when the alert tables cannot be written.
    virtual std::vector<AlertClassificationResult> classify(const std::vector<ActivityEvent>& events) = 0;
};

} // namespace pellmark
