/*
 * Converts a queued webhook delivery to and from a keyed value. nextAttemptAt and lastError are
 * optional and are omitted when absent, while every other field is required. The status travels as
 * its raw text: "pending", "succeeded" or "failed".
 */
#include "core/model/AlertWebhookDelivery.hpp"

namespace pellmark {

Value Codable<AlertWebhookDelivery>::encode(const AlertWebhookDelivery& delivery) {
    return KeyedEncoder()
        .encode("id", delivery.id)
        .encode("sinkID", delivery.sinkID)
        .encode("occurrenceID", delivery.occurrenceID)
        .encode("status", delivery.status)
        .encode("attempts", delivery.attempts)
        .encodeIfPresent("nextAttemptAt", delivery.nextAttemptAt)
        .encodeIfPresent("lastError", delivery.lastError)
        .encode("createdAt", delivery.createdAt)
        .encode("updatedAt", delivery.updatedAt)
        .finish();
}

// A record without a "nextAttemptAt" key decodes with the field absent, so it is treated as due at
// once. Likewise, a missing "lastError" decodes as no error.
AlertWebhookDelivery Codable<AlertWebhookDelivery>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return AlertWebhookDelivery{
        .id = keyed.decode<UUID>("id"),
        .sinkID = keyed.decode<UUID>("sinkID"),
        .occurrenceID = keyed.decode<UUID>("occurrenceID"),
        .status = keyed.decode<AlertWebhookDeliveryStatus>("status"),
        .attempts = keyed.decode<std::int64_t>("attempts"),
        .nextAttemptAt = keyed.decodeIfPresent<Date>("nextAttemptAt"),
        .lastError = keyed.decodeIfPresent<std::string>("lastError"),
        .createdAt = keyed.decode<Date>("createdAt"),
        .updatedAt = keyed.decode<Date>("updatedAt"),
    };
}

} // namespace pellmark
