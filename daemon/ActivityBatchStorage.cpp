/*
 * Stores one activity batch in one of two ways. If a persistence batcher is present, the batch
 * goes onto its queue. Otherwise it is inserted at once, classified for alerts, and its new
 * occurrences are delivered. Every call is bracketed by a signpost interval, with events for
 * start, enqueue, insert or failure, each tagged with the batch size.
 */
#include "daemon/ActivityBatchStorage.hpp"

#include "daemon/ExtensionHandlerLog.hpp"
#include "daemon/database/NewOccurrenceDeliveries.hpp"
#include "platform/log/Signposter.hpp"

namespace pellmark {

ActivityBatchStorage::ActivityBatchStorage(std::shared_ptr<ActivityRepositoryProtocol> repository,
                                           std::shared_ptr<ActivityPersistenceBatcher> persistenceBatcher,
                                           std::shared_ptr<AlertClassifying> alertClassifier,
                                           std::shared_ptr<AlertDelivering> alertDeliverer)
    : repository_(std::move(repository)), persistenceBatcher_(std::move(persistenceBatcher)),
      alertClassifier_(std::move(alertClassifier)), alertDeliverer_(std::move(alertDeliverer)) {}

void ActivityBatchStorage::persist(const std::vector<ActivityEvent>& events, StoredCallback stored) const {
    const std::size_t n = events.size();
    const log::SignpostID id = extensionHandlerSignposter().makeSignpostID();
    const log::SignpostInterval interval = extensionHandlerSignposter().beginInterval("activity-daemon-persist-request", id);
    extensionHandlerSignposter().emitEvent("activity-daemon-persist-started", id, "{} events", n);

    // With a batcher, the callback travels with the batch and the batcher calls it after its
    // write; this method returns without calling it.
    if (persistenceBatcher_) {
        persistenceBatcher_->enqueue(events, std::move(stored));
        extensionHandlerSignposter().emitEvent("activity-daemon-persist-enqueued", id, "{} events", n);
        extensionHandlerSignposter().endInterval(interval);
        return;
    }
    // Set as soon as insertBatch returns, so a later classification or delivery failure still
    // reports the batch as stored.
    bool inserted = false;
    try {
        repository_->insertBatch(events);
        inserted = true;
        // Classification runs only after a successful insert, so alerts come only from events that
        // are in the database.
        classifyAndDeliver(events);
        extensionHandlerSignposter().emitEvent("activity-daemon-persist-inserted", id, "{} events", n);
    } catch (const std::exception& error) {
        // No retry here: a failed insert leaves the batch unstored, a failed
        // classification leaves it stored without alerts.
        extensionHandlerSignposter().emitEvent("activity-daemon-persist-failed", id, "{} events", n);
        extensionHandlerLog().error("Failed to persist activity batch: {}", error.what());
    }
    extensionHandlerSignposter().endInterval(interval);
    // On the direct path this is called once, after the interval ends, with false when the insert
    // threw.
    if (stored) stored(inserted);
}

void ActivityBatchStorage::classifyAndDeliver(const std::vector<ActivityEvent>& events) const {
    std::vector<AlertClassificationResult> results;
    // Without a classifier the results stay empty, and they are still passed on for delivery.
    if (alertClassifier_) results = alertClassifier_->classify(events);
    deliverDirectAlerts(results, events);
}

void ActivityBatchStorage::deliverDirectAlerts(const std::vector<AlertClassificationResult>& results,
                                               const std::vector<ActivityEvent>& events) const {
    deliverNewOccurrences(alertDeliverer_.get(), results, events, extensionHandlerLog());
}

} // namespace pellmark
