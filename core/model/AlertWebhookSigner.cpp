/*
 * Produces signed webhook requests. sign encodes a payload to JSON text with the given options and
 * passes its bytes to signBody. signBody truncates the timestamp to whole seconds, builds the
 * decimal seconds, a full stop and the body, and HMACs that with the secret. The returned request
 * holds the body unchanged, the seconds, and the digest as hexadecimal text.
 */
#include "core/model/AlertWebhookSigner.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "foundation/text/HexString.hpp"

namespace pellmark::AlertWebhookSigner {

namespace {

// Truncation is toward zero: 1700000000.9 gives 1700000000, and -0.5 gives 0.
std::int64_t wholeUnixSeconds(Date timestamp) {
    const double seconds = std::trunc(timestamp.timeIntervalSince1970());
    // 2^63 is exactly representable; everything below it converts safely.
    constexpr double limit = 9223372036854775808.0;
    // NaN and infinities are rejected. Exactly -2^63 fits a signed 64-bit integer and is accepted,
    // while 2^63 itself does not fit and is rejected.
    if (!std::isfinite(seconds) || seconds >= limit || seconds < -limit) {
        throw std::invalid_argument("webhook timestamp outside the range of whole seconds since 1970");
    }
    return static_cast<std::int64_t>(seconds);
}

Bytes hmacSHA256(std::string_view key, const Bytes& message) {
    // OpenSSL refuses a null key pointer even with length zero, and an empty
    // secret is a valid (if weak) key.
    static const unsigned char emptyKey = 0;
    const void* keyBytes = key.empty() ? static_cast<const void*>(&emptyKey) : key.data();
    // The buffer is sized for the largest digest OpenSSL can write, then shrunk to the length
    // reported, which is 32 bytes for SHA-256.
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // HMAC returns null on failure, and that becomes an exception instead of a request with an
    // empty signature.
    if (HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()), message.data(), message.size(), digest.data(),
             &length) == nullptr) {
        throw std::runtime_error("HMAC-SHA256 is not available");
    }
    digest.resize(length);
    return digest;
}

} // namespace

const json::WriteOptions& defaultEncoder() {
    // A function-local static is initialized once, thread-safely, and every call returns that same
    // object.
    static const json::WriteOptions encoder{
        .sortedKeys = true,
        .escapeSlashes = true,
        .prettyPrinted = false,
        .dateForm = json::WriteOptions::DateForm::iso8601,
    };
    return encoder;
}

AlertWebhookSignedRequest sign(const AlertWebhookPayload& payload, std::string_view secret, Date timestamp,
                               const json::WriteOptions& encoder) {
    const std::string text = json::encode(payload, encoder);
    return signBody(Bytes(text.begin(), text.end()), secret, timestamp);
}

AlertWebhookSignedRequest signBody(Bytes body, std::string_view secret, Date timestamp) {
    const std::int64_t seconds = wholeUnixSeconds(timestamp);
    // std::to_string gives plain decimal digits, with a minus sign for times before 1970. For
    // example, 1700000000 and the body {"a":1} give the signed text 1700000000.{"a":1}.
    const std::string prefix = std::to_string(seconds) + ".";
    Bytes signedText(prefix.begin(), prefix.end());
    signedText.insert(signedText.end(), body.begin(), body.end());
    // The body is moved into the result only after signedText has copied its bytes.
    return AlertWebhookSignedRequest{
        .body = std::move(body),
        .timestamp = seconds,
        .signature = hexString(hmacSHA256(secret, signedText)),
    };
}

} // namespace pellmark::AlertWebhookSigner
