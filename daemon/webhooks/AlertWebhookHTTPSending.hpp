// Posts one signed webhook body to a sink's endpoint and reports the HTTP
// status of the answer. The daemon's implementation is libcurl; tests may
// give their own.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "foundation/coding/URL.hpp"
#include "foundation/coding/UUID.hpp"
#include "foundation/coding/Value.hpp"

namespace pellmark {

struct AlertWebhookHTTPRequest {
    Bytes body;
    // Unix seconds, as signed.
    std::int64_t timestamp = 0;
    std::string signature;
    UUID deliveryID;

    bool operator==(const AlertWebhookHTTPRequest&) const = default;
};

// A failure to exchange the request (connection, TLS, time-out). Its text
// names the failure only: never the URL, its user information or query.
class AlertWebhookTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AlertWebhookHTTPSending {
public:
    virtual ~AlertWebhookHTTPSending() = default;

    // The answer's status. Throws AlertWebhookTransportError.
    virtual int send(const AlertWebhookHTTPRequest& request, const URL& endpoint) = 0;
};

} // namespace pellmark
