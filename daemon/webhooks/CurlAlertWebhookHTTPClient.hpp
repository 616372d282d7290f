// The daemon's webhook HTTP client over libcurl: a POST of the signed body
// with the five Tolvane headers, a 60 s limit, and nothing but http and
// https. The daemon runs as root, so no other scheme is ever spoken (no
// file://), and redirects are not followed at all: a 3xx answer is the
// delivery's status. Certificates are always verified; a test may name the
// authority it trusts instead of the system's.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "daemon/webhooks/AlertWebhookHTTPSending.hpp"

namespace pellmark {

class CurlAlertWebhookHTTPClient final : public AlertWebhookHTTPSending {
public:
    struct Options {
        std::chrono::milliseconds timeout{60000};
        // A PEM file of the authorities to trust; the system's otherwise.
        std::optional<std::string> certificateAuthorityFile;
    };

    CurlAlertWebhookHTTPClient();
    explicit CurlAlertWebhookHTTPClient(Options options);

    int send(const AlertWebhookHTTPRequest& request, const URL& endpoint) override;

private:
    const Options options_;
};

} // namespace pellmark
