/*
 * Turns classification results into alert delivery events and hands them to an optional deliverer.
 * newOccurrenceDeliveries indexes the events by identifier once, then walks the results in order.
 * It keeps only results that opened an occurrence, have both group and occurrence set, and whose
 * event is present. deliverNewOccurrences sends that list in a single call and logs a failure
 * instead of rethrowing it.
 */
#include "daemon/database/NewOccurrenceDeliveries.hpp"

#include <unordered_map>

namespace pellmark {

std::vector<AlertDeliveryEvent> newOccurrenceDeliveries(const std::vector<AlertClassificationResult>& results,
                                                        const std::vector<ActivityEvent>& events) {
    std::unordered_map<UUID, const ActivityEvent*> byID;
    byID.reserve(events.size());
    // emplace leaves an existing key alone, so the first event with a repeated identifier keeps
    // its pointer. The pointers are valid only while events is unchanged.
    for (const ActivityEvent& event : events) byID.emplace(event.id, &event);

    std::vector<AlertDeliveryEvent> deliveries;
    for (const AlertClassificationResult& result : results) {
        if (!result.didCreateOccurrence || !result.groupID || !result.occurrenceID) continue;
        const auto event = byID.find(result.eventID);
        if (event == byID.end()) continue;
        deliveries.push_back(AlertDeliveryEvent{.occurrenceID = *result.occurrenceID,
                                                .groupID = *result.groupID,
                                                .activityEventID = result.eventID,
                                                .occurredAt = event->second->timestamp,
                                                .repeatCount = result.repeatCount});
    }
    return deliveries;
}

void deliverNewOccurrences(AlertDelivering* deliverer, const std::vector<AlertClassificationResult>& results,
                           const std::vector<ActivityEvent>& events, const log::Logger& log) {
    // With no deliverer, nothing is computed or logged.
    if (deliverer == nullptr) return;
    const std::vector<AlertDeliveryEvent> deliveries = newOccurrenceDeliveries(results, events);
    if (deliveries.empty()) return;
    try {
        deliverer->deliver(deliveries);
    } catch (const std::exception& error) {
        log.error("Alert delivery failed: {}", error.what());
    }
}

} // namespace pellmark
