/*
 * Converts an alert detail to and from a keyed value, with one key per field under the field's own
 * name. Nested values such as the rule reference, the process identity and the whole latest
 * activity event are each coded by their own Codable. Every key is required, and none is written
 * or read as optional.
 */
#include "core/model/AlertDetail.hpp"

namespace pellmark {

// The key texts here must match those in decode exactly, or a round trip fails on a missing key.
Value Codable<AlertDetail>::encode(const AlertDetail& detail) {
    return KeyedEncoder()
        .encode("occurrenceID", detail.occurrenceID)
        .encode("groupID", detail.groupID)
        .encode("firstActivityEventID", detail.firstActivityEventID)
        .encode("latestActivityEventID", detail.latestActivityEventID)
        .encode("ruleReference", detail.ruleReference)
        .encode("processIdentity", detail.processIdentity)
        .encode("targetPattern", detail.targetPattern)
        .encode("operation", detail.operation)
        .encode("decision", detail.decision)
        .encode("firstSeenAt", detail.firstSeenAt)
        .encode("lastSeenAt", detail.lastSeenAt)
        .encode("repeatCount", detail.repeatCount)
        .encode("latestActivityEvent", detail.latestActivityEvent)
        .finish();
}

// C++ requires designated initializers in declaration order, so an added or reordered field must
// take the same position here.
AlertDetail Codable<AlertDetail>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // The target pattern is read as plain text and is not parsed back into a pattern.
    return AlertDetail{
        .occurrenceID = keyed.decode<UUID>("occurrenceID"),
        .groupID = keyed.decode<UUID>("groupID"),
        .firstActivityEventID = keyed.decode<UUID>("firstActivityEventID"),
        .latestActivityEventID = keyed.decode<UUID>("latestActivityEventID"),
        .ruleReference = keyed.decode<RuleReference>("ruleReference"),
        .processIdentity = keyed.decode<AlertProcessIdentity>("processIdentity"),
        .targetPattern = keyed.decode<std::string>("targetPattern"),
        .operation = keyed.decode<FileOperation>("operation"),
        .decision = keyed.decode<Decision>("decision"),
        .firstSeenAt = keyed.decode<Date>("firstSeenAt"),
        .lastSeenAt = keyed.decode<Date>("lastSeenAt"),
        .repeatCount = keyed.decode<std::int64_t>("repeatCount"),
        .latestActivityEvent = keyed.decode<ActivityEvent>("latestActivityEvent"),
    };
}

} // namespace pellmark
