// One configured webhook endpoint with the shared secret that signs what is
// sent to it. The secret is part of the record (the daemon stores it), but
// it never leaves the process in a text form: description() and operator<<
// print it redacted, so logging a sink cannot leak it.
#pragma once

#include <iosfwd>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "foundation/coding/URL.hpp"
#include "foundation/coding/UUID.hpp"

namespace pellmark {

struct AlertWebhookSink {
    UUID id;
    std::string name;
    URL endpointURL;
    // Its UTF-8 bytes are the HMAC-SHA256 key of the webhook signature.
    std::string secret;
    bool isEnabled = false;
    Date createdAt;
    Date updatedAt;

    // Every field but the secret, which shows as "<redacted>".
    std::string description() const;

    bool operator==(const AlertWebhookSink&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AlertWebhookSink& sink);

template <>
struct Codable<AlertWebhookSink> {
    static Value encode(const AlertWebhookSink& sink);
    static AlertWebhookSink decode(const ValueDecoder& decoder);
};

} // namespace pellmark
