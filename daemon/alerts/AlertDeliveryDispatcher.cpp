/*
 * Keeps a table of application stream proxies keyed by random UUIDs and fans each alert batch out
 * to them. subscribe and unsubscribe change the table under the mutex. deliver copies the proxies
 * under the lock, then encodes the events once as JSON and sends them to each copy after releasing
 * it. A batch with no recipient adds its event count to undeliveredAlertCount_.
 */
#include "daemon/alerts/AlertDeliveryDispatcher.hpp"

#include <utility>
#include <vector>

#include "core/model/PellmarkConstants.hpp"
#include "foundation/coding/JsonCoding.hpp"

namespace pellmark {

namespace {

const log::Logger& deliveryLogger() { return PellmarkConstants::logger("alert-delivery-dispatcher"); }

} // namespace

UUID AlertDeliveryDispatcher::subscribe(std::shared_ptr<AppStreamProtocol> appProxy) {
    // Every call draws a new id, so a proxy subscribed twice holds two entries and receives each
    // batch twice.
    const UUID id = UUID::random();
    {
        std::lock_guard lock(mutex_);
        subscribers_.emplace(id, std::move(appProxy));
    }
    deliveryLogger().info("Alert subscriber {} connected", id.uuidString());
    return id;
}

void AlertDeliveryDispatcher::unsubscribe(const UUID& id) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        // An unknown or already removed id erases nothing and is only logged at debug level.
        removed = subscribers_.erase(id) > 0;
    }
    if (removed) {
        deliveryLogger().info("Alert subscriber {} disconnected", id.uuidString());
    } else {
        deliveryLogger().debug("Alert unsubscribe ignored unknown subscriber {}", id.uuidString());
    }
}

std::size_t AlertDeliveryDispatcher::subscriberCount() const {
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

void AlertDeliveryDispatcher::deliver(const std::vector<AlertDeliveryEvent>& events) {
    // An empty batch returns before the lock and is neither counted nor logged.
    if (events.empty()) return;
    std::vector<std::shared_ptr<AppStreamProtocol>> recipients;
    {
        std::lock_guard lock(mutex_);
        recipients.reserve(subscribers_.size());
        // The shared pointers are copied, so a proxy unsubscribed during delivery stays alive
        // until this delivery has sent to it.
        for (const auto& [id, proxy] : subscribers_) recipients.push_back(proxy);
    }
    if (recipients.empty()) {
        // Events are counted, not batches: a batch of three with no subscriber adds 3.
        undeliveredAlertCount_.fetch_add(events.size());
        deliveryLogger().info("Skipping live delivery for {} alert(s); no app subscriber is connected", events.size());
        return;
    }
    Bytes data;
    try {
        const std::string text = json::encode(events);
        data.assign(text.begin(), text.end());
    } catch (const std::exception& error) {
        // A batch that fails to encode is dropped without being counted as undelivered.
        deliveryLogger().error("Failed to encode alert delivery batch: {}", error.what());
        return;
    }
    // Every recipient gets the same encoded bytes.
    for (const auto& proxy : recipients) proxy->didReceiveAlertBatch(data);
    deliveryLogger().info("Delivered {} alert(s) to {} app subscriber(s)", events.size(), recipients.size());
}

} // namespace pellmark
