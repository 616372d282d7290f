/*
 * Passes each non-empty alert batch to every deliverer in order. A std::exception from one is
 * logged, and the remaining deliverers still get the batch.
 */
#include "daemon/alerts/AlertFanoutDeliverer.hpp"

#include "core/model/PellmarkConstants.hpp"

namespace pellmark {

void AlertFanoutDeliverer::deliver(const std::vector<AlertDeliveryEvent>& events) {
    if (events.empty()) return;
    for (const auto& deliverer : deliverers_) {
        try {
            deliverer->deliver(events);
        } catch (const std::exception& error) {
            PellmarkConstants::logger("alert-delivery-dispatcher").error("Alert deliverer failed: {}", error.what());
        }
    }
}

} // namespace pellmark
