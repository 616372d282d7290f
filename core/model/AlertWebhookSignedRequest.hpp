// A webhook body with the timestamp and signature that belong to it. The
// receiver recomputes the signature from the timestamp and the raw body, so
// the body must be sent exactly as held here, never re-encoded.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/coding/Value.hpp"

namespace pellmark {

struct AlertWebhookSignedRequest {
    Bytes body;
    // Whole seconds since 1970-01-01 00:00:00 UTC.
    std::int64_t timestamp = 0;
    // 64 lower-case hexadecimal digits of the HMAC-SHA256.
    std::string signature;

    bool operator==(const AlertWebhookSignedRequest&) const = default;
};

} // namespace pellmark
