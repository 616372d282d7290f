/*
 * Gives a webhook sink a one-line text description for logs, with the secret replaced by a marker,
 * and prints that description through the stream operator. It also codes the sink as a keyed
 * value. Unlike the description, the codec writes and reads the secret in full.
 */
#include "core/model/AlertWebhookSink.hpp"

#include <ostream>
#include <sstream>

namespace pellmark {

// The name is written as is between quotes. Both dates are written as raw seconds since the
// reference date, not as calendar text.
std::string AlertWebhookSink::description() const {
    std::ostringstream out;
    out << "AlertWebhookSink(id: " << id.uuidString() << ", name: \"" << name
        << "\", endpointURL: " << endpointURL.absoluteString() << ", secret: <redacted>, isEnabled: "
        << (isEnabled ? "true" : "false") << ", createdAt: " << createdAt.timeIntervalSinceReferenceDate
        << ", updatedAt: " << updatedAt.timeIntervalSinceReferenceDate << ")";
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const AlertWebhookSink& sink) { return out << sink.description(); }

// The secret is encoded as plain text, so whatever stores or sends this value holds the secret.
Value Codable<AlertWebhookSink>::encode(const AlertWebhookSink& sink) {
    return KeyedEncoder()
        .encode("id", sink.id)
        .encode("name", sink.name)
        .encode("endpointURL", sink.endpointURL)
        .encode("secret", sink.secret)
        .encode("isEnabled", sink.isEnabled)
        .encode("createdAt", sink.createdAt)
        .encode("updatedAt", sink.updatedAt)
        .finish();
}

// Every key is required. Decoding does not check whether the sink is enabled, and does not check
// its endpoint or secret beyond their types.
AlertWebhookSink Codable<AlertWebhookSink>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return AlertWebhookSink{
        .id = keyed.decode<UUID>("id"),
        .name = keyed.decode<std::string>("name"),
        .endpointURL = keyed.decode<URL>("endpointURL"),
        .secret = keyed.decode<std::string>("secret"),
        .isEnabled = keyed.decode<bool>("isEnabled"),
        .createdAt = keyed.decode<Date>("createdAt"),
        .updatedAt = keyed.decode<Date>("updatedAt"),
    };
}

} // namespace pellmark
