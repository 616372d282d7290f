/*
 * Prints a delivery attempt as one line for logs. It codes the attempt as an object that nests the
 * full delivery under "delivery" and the full sink under "sink".
 */
#include "core/model/AlertWebhookDeliveryAttempt.hpp"

#include <ostream>

namespace pellmark {

// The sink is printed through its own stream operator, which replaces the secret with a marker, so
// the secret text does not appear in this line. The status is printed as its raw text.
std::ostream& operator<<(std::ostream& out, const AlertWebhookDeliveryAttempt& attempt) {
    return out << "AlertWebhookDeliveryAttempt(delivery: " << attempt.delivery.id.uuidString()
               << ", status: " << rawValue(attempt.delivery.status) << ", attempts: " << attempt.delivery.attempts
               << ", sink: " << attempt.sink << ")";
}

// Unlike the printed form, the encoded form carries the sink in full, secret included.
Value Codable<AlertWebhookDeliveryAttempt>::encode(const AlertWebhookDeliveryAttempt& attempt) {
    return KeyedEncoder().encode("delivery", attempt.delivery).encode("sink", attempt.sink).finish();
}

AlertWebhookDeliveryAttempt Codable<AlertWebhookDeliveryAttempt>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return AlertWebhookDeliveryAttempt{
        .delivery = keyed.decode<AlertWebhookDelivery>("delivery"),
        .sink = keyed.decode<AlertWebhookSink>("sink"),
    };
}

} // namespace pellmark
