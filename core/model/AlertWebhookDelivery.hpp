// One queued delivery of one alert occurrence to one webhook sink, with its
// attempt count and retry state. Its id is also the delivery identifier the
// receiver sees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "foundation/coding/UUID.hpp"
#include "core/model/AlertWebhookDeliveryStatus.hpp"

namespace pellmark {

struct AlertWebhookDelivery {
    UUID id;
    UUID sinkID;
    UUID occurrenceID;
    AlertWebhookDeliveryStatus status = AlertWebhookDeliveryStatus::pending;
    std::int64_t attempts = 0;
    // Absent counts as due at once.
    std::optional<Date> nextAttemptAt;
    std::optional<std::string> lastError;
    Date createdAt;
    Date updatedAt;

    bool operator==(const AlertWebhookDelivery&) const = default;
};

template <>
struct Codable<AlertWebhookDelivery> {
    static Value encode(const AlertWebhookDelivery& delivery);
    static AlertWebhookDelivery decode(const ValueDecoder& decoder);
};

} // namespace pellmark
