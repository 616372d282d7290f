/*
 * Converts an alert delivery event to and from a keyed value, with one key per field under the
 * field's own name. Every key is required when decoding.
 */
#include "core/model/AlertDeliveryEvent.hpp"

namespace pellmark {

Value Codable<AlertDeliveryEvent>::encode(const AlertDeliveryEvent& event) {
    return KeyedEncoder()
        .encode("occurrenceID", event.occurrenceID)
        .encode("groupID", event.groupID)
        .encode("activityEventID", event.activityEventID)
        .encode("occurredAt", event.occurredAt)
        .encode("repeatCount", event.repeatCount)
        .finish();
}

AlertDeliveryEvent Codable<AlertDeliveryEvent>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // The designated initializers must follow the struct's declaration order, so a new field needs
    // an entry here in that order and one in encode.
    return AlertDeliveryEvent{
        .occurrenceID = keyed.decode<UUID>("occurrenceID"),
        .groupID = keyed.decode<UUID>("groupID"),
        .activityEventID = keyed.decode<UUID>("activityEventID"),
        .occurredAt = keyed.decode<Date>("occurredAt"),
        .repeatCount = keyed.decode<std::int64_t>("repeatCount"),
    };
}

} // namespace pellmark
