// Signs webhook bodies: HMAC-SHA256, keyed with the UTF-8 bytes of the
// sink's secret, over the decimal Unix timestamp, a full stop, and the body
// bytes. Reads no clock and sends nothing.
#pragma once

#include <string_view>

#include "foundation/coding/Date.hpp"
#include "foundation/coding/JsonCoding.hpp"
#include "core/model/AlertWebhookPayload.hpp"
#include "core/model/AlertWebhookSignedRequest.hpp"

namespace pellmark::AlertWebhookSigner {

// The body encoding the daemon signs with: sorted keys (so the same payload
// always gives the same bytes), escaped slashes, no whitespace, and dates as
// internet date-time text in UTC. Made once, never changed.
const json::WriteOptions& defaultEncoder();

// Encodes the payload with `encoder` and signs the result. Throws what the
// encoder throws, and std::invalid_argument for a timestamp whose whole
// seconds since 1970 do not fit a signed 64-bit integer.
AlertWebhookSignedRequest sign(const AlertWebhookPayload& payload, std::string_view secret, Date timestamp,
                               const json::WriteOptions& encoder);

// Signs body bytes that are already encoded, exactly as `sign` does after
// encoding; the timestamp is truncated toward zero to whole seconds.
AlertWebhookSignedRequest signBody(Bytes body, std::string_view secret, Date timestamp);

} // namespace pellmark::AlertWebhookSigner
