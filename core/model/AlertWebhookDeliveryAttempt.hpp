// A due webhook delivery together with its sink: the unit of work the
// daemon's webhook worker takes up. The pairing is not checked here.
#pragma once

#include <iosfwd>

#include "foundation/coding/Codable.hpp"
#include "core/model/AlertWebhookDelivery.hpp"
#include "core/model/AlertWebhookSink.hpp"

namespace pellmark {

struct AlertWebhookDeliveryAttempt {
    AlertWebhookDelivery delivery;
    AlertWebhookSink sink;

    bool operator==(const AlertWebhookDeliveryAttempt&) const = default;
};

// Prints the delivery's identifiers and the sink's redacted description.
std::ostream& operator<<(std::ostream& out, const AlertWebhookDeliveryAttempt& attempt);

template <>
struct Codable<AlertWebhookDeliveryAttempt> {
    static Value encode(const AlertWebhookDeliveryAttempt& attempt);
    static AlertWebhookDeliveryAttempt decode(const ValueDecoder& decoder);
};

} // namespace pellmark
