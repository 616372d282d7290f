/*
 * Builds the webhook payload from an alert detail and codes it as a flat keyed object. make copies
 * the occurrence and group identifiers, the repeat count, the rule reference, the process
 * identity, the operation and the decision. It takes the event id, the time and both paths from
 * the occurrence's latest activity. The codec then writes every field under its own name, and none
 * of them is optional.
 */
#include "core/model/AlertWebhookPayload.hpp"

namespace pellmark {

// Example: a detail whose first event is E1 and latest is E3, seen first at t1 and last at t3,
// gives activityEventID E3 and occurredAt t3. The first event's id and time are not carried over.
AlertWebhookPayload AlertWebhookPayload::make(const UUID& deliveryID, const AlertDetail& detail) {
    return AlertWebhookPayload{
        .eventType = std::string(triggeredEventType),
        .deliveryID = deliveryID,
        .occurrenceID = detail.occurrenceID,
        .groupID = detail.groupID,
        .activityEventID = detail.latestActivityEventID,
        .occurredAt = detail.lastSeenAt,
        .repeatCount = detail.repeatCount,
        .ruleReference = detail.ruleReference,
        .processIdentity = detail.processIdentity,
        .processPath = detail.latestActivityEvent.processPath,
        .targetPath = detail.latestActivityEvent.targetPath,
        .operation = detail.operation,
        .decision = detail.decision,
    };
}

// With the signer's default encoder the keys are sorted, so the order written here does not change
// the signed bytes; only the key names and values do.
Value Codable<AlertWebhookPayload>::encode(const AlertWebhookPayload& payload) {
    return KeyedEncoder()
        .encode("eventType", payload.eventType)
        .encode("deliveryID", payload.deliveryID)
        .encode("occurrenceID", payload.occurrenceID)
        .encode("groupID", payload.groupID)
        .encode("activityEventID", payload.activityEventID)
        .encode("occurredAt", payload.occurredAt)
        .encode("repeatCount", payload.repeatCount)
        .encode("ruleReference", payload.ruleReference)
        .encode("processIdentity", payload.processIdentity)
        .encode("processPath", payload.processPath)
        .encode("targetPath", payload.targetPath)
        .encode("operation", payload.operation)
        .encode("decision", payload.decision)
        .finish();
}

// Every key is required, so a payload missing any field fails to decode.
AlertWebhookPayload Codable<AlertWebhookPayload>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return AlertWebhookPayload{
        .eventType = keyed.decode<std::string>("eventType"),
        .deliveryID = keyed.decode<UUID>("deliveryID"),
        .occurrenceID = keyed.decode<UUID>("occurrenceID"),
        .groupID = keyed.decode<UUID>("groupID"),
        .activityEventID = keyed.decode<UUID>("activityEventID"),
        .occurredAt = keyed.decode<Date>("occurredAt"),
        .repeatCount = keyed.decode<std::int64_t>("repeatCount"),
        .ruleReference = keyed.decode<RuleReference>("ruleReference"),
        .processIdentity = keyed.decode<AlertProcessIdentity>("processIdentity"),
        .processPath = keyed.decode<std::string>("processPath"),
        .targetPath = keyed.decode<std::string>("targetPath"),
        .operation = keyed.decode<FileOperation>("operation"),
        .decision = keyed.decode<Decision>("decision"),
    };
}

} // namespace pellmark
