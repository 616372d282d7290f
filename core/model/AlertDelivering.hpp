// Receives the announcements of new alert occurrences and hands them on to
// its own recipients (connected applications, webhook queues). Delivery
// reports no error to the caller: a recipient that fails deals with it.
#pragma once

#include <vector>

#include "core/model/AlertDeliveryEvent.hpp"

namespace pellmark {

class AlertDelivering {
public:
    virtual ~AlertDelivering() = default;

    virtual void deliver(const std::vector<AlertDeliveryEvent>& events) = 0;
};

} // namespace pellmark
