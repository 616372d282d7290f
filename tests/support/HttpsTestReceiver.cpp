/*
 * A local TLS server run by asio on one background thread. The acceptor gives each connection to a
 * Session, which does the handshake, reads the head up to the blank line, reads any missing body
 * bytes per Content-Length, and then records the request and takes the next scripted answer from
 * the shared State. State is held through a shared_ptr that the thread's lambda also copies, and
 * its mutex guards the fields the test thread reads. expectedWebhookSignature recomputes the
 * webhook HMAC on its own.
 */
#include "support/HttpsTestReceiver.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <sstream>
#include <thread>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/hmac.h>

namespace pellmark::testing {

using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

struct HttpsTestReceiver::State {
    asio::io_context context;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    asio::ip::tcp::acceptor acceptor{context};
    std::thread thread;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    std::deque<ReceiverAnswer> answers;           // guarded by mutex
    std::vector<ReceivedRequest> requests;        // guarded by mutex
    std::size_t failedHandshakes = 0;             // guarded by mutex
    // Connections left unanswered on purpose; only the server thread.
    std::vector<std::shared_ptr<Stream>> held;

    // The request is recorded even when no script is left; an empty queue returns a default
    // answer, status 200 without Location.
    ReceiverAnswer nextAnswer(ReceivedRequest request) {
        std::lock_guard lock(mutex);
        requests.push_back(std::move(request));
        if (answers.empty()) return {};
        ReceiverAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The request line and headers of `head` (up to the blank line).
ReceivedRequest parseHead(const std::string& head) {
    ReceivedRequest request;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    std::istringstream requestLine(line);
    // Method and target are the first two words of the request line; the HTTP version is ignored.
    requestLine >> request.method >> request.target;
    while (std::getline(lines, line)) {
        // getline splits on LF only, so the CR of CRLF is removed here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // For example "Content-Length: 12" is stored as content-length → "12"; a repeated name
        // keeps its last value.
        request.headers[lowerCase(line.substr(0, colon))] = value;
    }
    return request;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpsTestReceiver::State& state, asio::ip::tcp::socket socket)
        : state_(state), stream_(std::make_shared<Stream>(std::move(socket), state.tls)) {}

    void start() {
        // Each callback holds shared_from_this, so the Session lives while an operation is pending
        // and ends once a callback starts nothing new.
        stream_->async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](asio::error_code error) {
            if (error) {
                std::lock_guard lock(self->state_.mutex);
                ++self->state_.failedHandshakes;
                return;
            }
            self->readHead();
        });
    }

private:
    void readHead() {
        // async_read_until may read past the delimiter; headLength ends just after "\r\n\r\n", so
        // anything beyond it in buffer_ is already body.
        asio::async_read_until(*stream_, asio::dynamic_buffer(buffer_), "\r\n\r\n",
                               [self = shared_from_this()](asio::error_code error, std::size_t headLength) {
                                   if (!error) self->readBody(headLength);
                               });
    }

    void readBody(std::size_t headLength) {
        request_ = parseHead(buffer_.substr(0, headLength));
        request_.body = buffer_.substr(headLength);
        // A request without Content-Length counts as having an empty body.
        const std::size_t length = std::stoul(request_.header("content-length").empty()
                                                  ? "0" : request_.header("content-length"));
        if (request_.body.size() >= length) return answer();
        // Example: Content-Length 100 with 40 bytes read along with the head leaves 60, so buffer_
        // is resized to 60 and filled exactly.
        const std::size_t missing = length - request_.body.size();
        buffer_.resize(missing);
        asio::async_read(*stream_, asio::buffer(buffer_), asio::transfer_exactly(missing),
                         [self = shared_from_this()](asio::error_code error, std::size_t) {
                             if (error) return;
                             self->request_.body += self->buffer_;
                             self->answer();
                         });
    }

    void answer() {
        const ReceiverAnswer answer = state_.nextAnswer(request_);
        // A held stream stays open in State::held, with no response and no shutdown; answer runs
        // on the server thread, the only user of held.
        if (answer.never) {
            state_.held.push_back(stream_);
            return;
        }
        response_ = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\nContent-Length: 0\r\n";
        if (answer.location) response_ += "Location: " + *answer.location + "\r\n";
        response_ += "Connection: close\r\n\r\n";
        // response_ is a member so its bytes outlive the asynchronous write; TLS shutdown follows
        // whether or not the write failed.
        asio::async_write(*stream_, asio::buffer(response_), [self = shared_from_this()](asio::error_code, std::size_t) {
            self->stream_->async_shutdown([self](asio::error_code) {});
        });
    }

    HttpsTestReceiver::State& state_;
    std::shared_ptr<Stream> stream_;
    std::string buffer_;
    ReceivedRequest request_;
    std::string response_;
};

void acceptNext(HttpsTestReceiver::State& state) {
    state.acceptor.async_accept([&state](asio::error_code error, asio::ip::tcp::socket socket) {
        // Any other outcome starts a session and re-arms the accept, so connections are taken one
        // after another.
        if (error) return; // closed: the receiver ends
        std::make_shared<Session>(state, std::move(socket))->start();
        acceptNext(state);
    });
}

} // namespace

std::string expectedWebhookSignature(const std::string& secret, const ReceivedRequest& request) {
    // Example: timestamp "42" and body "{}" give the signed text "42.{}".
    const std::string signedText = request.header("x-tolvane-timestamp") + "." + request.body;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(signedText.data()), signedText.size(), digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, then low; a 32-byte SHA-256 digest gives 64 characters.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

HttpsTestReceiver::HttpsTestReceiver(const std::string& certificatePath, const std::string& keyPath)
    : state_(std::make_shared<State>()) {
    state_->tls.use_certificate_chain_file(certificatePath);
    state_->tls.use_private_key_file(keyPath, asio::ssl::context::pem);
    // Port 0 lets the kernel pick a free port, read back below.
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    state_->port = state_->acceptor.local_endpoint().port();
    // The accept is pending before run() starts, so run() has work and does not return at once.
    acceptNext(*state_);
    state_->thread = std::thread([state = state_] { state->context.run(); });
}

HttpsTestReceiver::~HttpsTestReceiver() {
    // stop makes run() return with operations still pending; the join finishes before state_ is
    // released.
    state_->context.stop();
    state_->thread.join();
}

std::uint16_t HttpsTestReceiver::port() const { return state_->port; }

std::string HttpsTestReceiver::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port()) + path;
}

void HttpsTestReceiver::script(std::deque<ReceiverAnswer> answers) {
    std::lock_guard lock(state_->mutex);
    // Replaces any answers still queued rather than appending.
    state_->answers = std::move(answers);
}

std::vector<ReceivedRequest> HttpsTestReceiver::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t HttpsTestReceiver::failedHandshakes() const {
    std::lock_guard lock(state_->mutex);
    return state_->failedHandshakes;
}

} // namespace pellmark::testing
