// What an application object implements to receive the live activity
// stream. Called on the main executor only; registries hold delegates
// weakly and compare them by identity.
#pragma once

#include <string>
#include <vector>

#include "core/model/AccessPattern.hpp"
#include "core/model/ActivityEvent.hpp"

namespace pellmark {

class ActivityStreamDelegate {
public:
    virtual ~ActivityStreamDelegate() = default;
    virtual void didReceiveActivityBatch(const std::vector<ActivityEvent>& events) = 0;
    virtual void didReceivePatternBatch(const std::vector<AccessPattern>& patterns) = 0;
    virtual void streamPaused(const std::string& reason) = 0;
    virtual void streamResumed() = 0;
};

} // namespace pellmark
