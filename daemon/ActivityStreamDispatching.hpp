// The live activity stream as the extension link feeds it: every decoded
// batch is handed over whole, in the order received, and the stream passes
// it on to the connected applications. The stream reports no failures.
#pragma once

#include <vector>

#include "core/model/ActivityEvent.hpp"

namespace pellmark {

class ActivityStreamDispatching {
public:
    virtual ~ActivityStreamDispatching() = default;

    // May hold the caller until the stream has taken the batch.
    virtual void enqueue(std::vector<ActivityEvent> events) = 0;
};

} // namespace pellmark
