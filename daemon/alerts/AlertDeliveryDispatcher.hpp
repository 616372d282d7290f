// Pushes each batch of new alert occurrences, live, to every application
// connection that subscribed to alerts: one JSON array, encoded once, sent
// with didReceiveAlertBatch: to each subscriber.
//
// State: the subscriber table, under `mutex_`, held only to insert, remove
// or copy; encoding and sending happen outside it, so a subscriber added or
// removed during a delivery does not change that delivery. Sends are
// one-way and never wait: each application connection's outgoing queue is
// bounded, and a message it cannot take fails at once to the connection's
// error handler. A batch with no subscriber is dropped and counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/model/AlertDelivering.hpp"
#include "xpc/AppStreamProtocol.hpp"

namespace pellmark {

class AlertDeliveryDispatcher final : public AlertDelivering {
public:
    AlertDeliveryDispatcher() = default;

    // A new subscriber for the proxy, also for a proxy that has one already.
    UUID subscribe(std::shared_ptr<AppStreamProtocol> appProxy);
    void unsubscribe(const UUID& id);

    void deliver(const std::vector<AlertDeliveryEvent>& events) override;

    std::size_t subscriberCount() const;
    // Alerts that found no subscriber to go to.
    std::uint64_t undeliveredAlertCount() const { return undeliveredAlertCount_.load(); }

private:
    mutable std::mutex mutex_;
    std::unordered_map<UUID, std::shared_ptr<AppStreamProtocol>> subscribers_; // guarded by mutex_
    std::atomic<std::uint64_t> undeliveredAlertCount_{0};
};

} // namespace pellmark
