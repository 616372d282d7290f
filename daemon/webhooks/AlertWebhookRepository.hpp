// The webhook sinks and the queue of webhook deliveries. As the second
// deliverer of the alert fan-out it makes sure every new alert occurrence
// has exactly one delivery row per enabled sink, pending and due at once;
// the webhook worker lists the due ones and records each attempt's outcome.
//
// Bound: at most `maxPendingDeliveries` rows wait as pending; a batch that
// would pass it is not queued, and that, like any failure to queue, is
// counted and logged rather than dropped silently. Sinks are only made by
// createSink, which takes http and https endpoints only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/model/AlertDelivering.hpp"
#include "core/model/AlertWebhookDeliveryAttempt.hpp"
#include "daemon/database/DatabaseManager.hpp"

namespace pellmark {

class AlertWebhookRepository final : public AlertDelivering {
public:
    static constexpr std::int64_t defaultMaxPendingDeliveries = 10000;
    static constexpr std::size_t maxErrorCharacters = 500;

    explicit AlertWebhookRepository(std::shared_ptr<DatabaseManager> databaseManager,
                                    std::function<Date()> clock = Date::now,
                                    std::int64_t maxPendingDeliveries = defaultMaxPendingDeliveries);

    // Throws std::invalid_argument for an endpoint whose scheme is not http
    // or https, DatabaseError when the write fails.
    AlertWebhookSink createSink(std::string name, const URL& endpointURL, std::string secret, bool isEnabled);
    std::vector<AlertWebhookSink> enabledSinks();

    // One delivery per event and enabled sink, existing rows returned as
    // they are. Throws DatabaseError; then nothing is queued.
    std::vector<AlertWebhookDelivery> enqueueDeliveries(const std::vector<AlertDeliveryEvent>& events);
    // Queues; a failure is logged and counted, never thrown.
    void deliver(const std::vector<AlertDeliveryEvent>& events) override;

    // Pending rows of enabled sinks due at `now`, oldest first.
    std::vector<AlertWebhookDeliveryAttempt> dueDeliveries(std::int64_t limit, Date now);
    void markSucceeded(const UUID& deliveryID);
    // Pending again `retryAfter` seconds from now, or failed for good
    // without a delay. The text is cut to 500 characters.
    void recordFailure(const UUID& deliveryID, std::string_view error, std::optional<double> retryAfter);

    // Occurrences whose deliveries could not be queued.
    std::uint64_t unqueuedOccurrenceCount() const { return unqueuedOccurrenceCount_.load(); }

private:
    const std::shared_ptr<DatabaseManager> databaseManager_;
    const std::function<Date()> clock_;
    const std::int64_t maxPendingDeliveries_;
    std::atomic<std::uint64_t> unqueuedOccurrenceCount_{0};
};

// Whether the URL's scheme is http or https (in any letter case).
bool isWebhookURL(const URL& url);

} // namespace pellmark
