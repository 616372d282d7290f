// Announces one new alert occurrence to the alert deliverers: the live
// dispatcher streams it to applications, the webhook store queues one
// delivery per enabled sink for it.
#pragma once

#include <cstdint>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "foundation/coding/UUID.hpp"

namespace pellmark {

struct AlertDeliveryEvent {
    UUID occurrenceID;
    UUID groupID;
    // The activity event that opened the occurrence.
    UUID activityEventID;
    Date occurredAt;
    std::int64_t repeatCount = 0;

    const UUID& id() const { return occurrenceID; }

    bool operator==(const AlertDeliveryEvent&) const = default;
};

template <>
struct Codable<AlertDeliveryEvent> {
    static Value encode(const AlertDeliveryEvent& event);
    static AlertDeliveryEvent decode(const ValueDecoder& decoder);
};

} // namespace pellmark
