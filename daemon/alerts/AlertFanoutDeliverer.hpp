// Hands each batch of new alert occurrences to an ordered list of
// deliverers, one after the other: in the daemon, the live dispatcher first
// and then the webhook queue, so every live send of a batch is made before
// its webhook deliveries are queued.
#pragma once

#include <memory>
#include <vector>

#include "core/model/AlertDelivering.hpp"

namespace pellmark {

class AlertFanoutDeliverer final : public AlertDelivering {
public:
    explicit AlertFanoutDeliverer(std::vector<std::shared_ptr<AlertDelivering>> deliverers)
        : deliverers_(std::move(deliverers)) {}

    // An empty batch calls nobody. A deliverer that throws despite its
    // promise is logged and the next one still gets the batch.
    void deliver(const std::vector<AlertDeliveryEvent>& events) override;

private:
    const std::vector<std::shared_ptr<AlertDelivering>> deliverers_;
};

} // namespace pellmark
