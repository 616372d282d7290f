// An HTTPS server on 127.0.0.1 for the webhook tests: it serves a
// certificate the test issued, keeps every request it read (method, target,
// headers, body), and answers each with the next of the answers the test
// scripted (200 once they run out). It runs on a thread of its own until it
// is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellmark::testing {

struct ReceivedRequest {
    std::string method;
    std::string target;
    // Names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;

    std::string header(const std::string& lowerCaseName) const {
        const auto found = headers.find(lowerCaseName);
        return found == headers.end() ? std::string() : found->second;
    }
};

struct ReceiverAnswer {
    int status = 200;
    std::optional<std::string> location;
    // Reads the request and never answers, keeping the connection open.
    bool never = false;
};

// What a webhook receiver expects in X-Tolvane-Signature: HMAC-SHA256 of
// the X-Tolvane-Timestamp text, a full stop and the body, keyed with the
// sink's secret, in lower-case hex; computed here, apart from the signer
// under test.
std::string expectedWebhookSignature(const std::string& secret, const ReceivedRequest& request);

class HttpsTestReceiver {
public:
    HttpsTestReceiver(const std::string& certificatePath, const std::string& keyPath);
    ~HttpsTestReceiver();
    HttpsTestReceiver(const HttpsTestReceiver&) = delete;
    HttpsTestReceiver& operator=(const HttpsTestReceiver&) = delete;

    std::uint16_t port() const;
    // "https://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const;
    // Answers for the next requests, in order; after them, 200.
    void script(std::deque<ReceiverAnswer> answers);
    // Every request read in full, in order of arrival.
    std::vector<ReceivedRequest> requests() const;
    // TLS handshakes the client broke off (a refused certificate).
    std::size_t failedHandshakes() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace pellmark::testing
