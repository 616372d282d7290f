/*
 * Keeps the alert delegates of one connection in a weak delegate list, so they can be added and
 * removed by identity. Each batch is handed to the delegates still alive, one after another. Every
 * change is logged with the count that results.
 */
#include "xpc/app/AlertStreamDelegateRegistry.hpp"

#include "core/model/PellmarkConstants.hpp"

namespace pellmark {
namespace {

const log::Logger& alertRegistryLog() { return PellmarkConstants::logger("alert-delegate-registry"); }

} // namespace

bool AlertStreamDelegateRegistry::add(const std::shared_ptr<AlertStreamDelegate>& delegate) {
    std::size_t total = 0;
    // When the list refuses the delegate, false goes back to the caller and nothing is logged.
    if (!delegates_.add(delegate, NoExtra{}, total)) return false;
    alertRegistryLog().debug("Added alert delegate (total: {})", total);
    return true;
}

void AlertStreamDelegateRegistry::remove(const std::shared_ptr<AlertStreamDelegate>& delegate) {
    alertRegistryLog().debug("Removed alert delegate (remaining: {})", delegates_.remove(delegate));
}

std::vector<std::shared_ptr<AlertStreamDelegate>> AlertStreamDelegateRegistry::getActiveDelegates() {
    std::vector<std::shared_ptr<AlertStreamDelegate>> live;
    for (auto& entry : delegates_.active()) live.push_back(std::move(entry.delegate));
    return live;
}

void AlertStreamDelegateRegistry::broadcast(const std::vector<AlertDeliveryEvent>& alerts) {
    const auto live = getActiveDelegates();
    alertRegistryLog().debug("Broadcast {} alerts to {} delegates", alerts.size(), live.size());
    // The loop runs over a local vector of strong pointers, so every delegate stays alive during
    // its call, and a delegate that adds or removes delegates does not disturb the loop.
    for (const auto& delegate : live) delegate->didReceiveAlertBatch(alerts);
}

} // namespace pellmark
