// What an application object implements to receive new alert occurrences.
// Called on the main executor only; held weakly, compared by identity.
#pragma once

#include <vector>

#include "core/model/AlertDeliveryEvent.hpp"

namespace pellmark {

class AlertStreamDelegate {
public:
    virtual ~AlertStreamDelegate() = default;
    virtual void didReceiveAlertBatch(const std::vector<AlertDeliveryEvent>& alerts) = 0;
};

} // namespace pellmark
