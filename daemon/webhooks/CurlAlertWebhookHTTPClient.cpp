/*
 * Sends webhooks over libcurl, using one easy handle per call. unique_ptr deleters free the handle
 * and its header list on every return or throw. Global libcurl initialisation runs once per
 * process, when the first client is built. send builds the headers, sets the options, performs the
 * exchange and returns the response code, and check turns any libcurl failure into an
 * AlertWebhookTransportError.
 */
#include "daemon/webhooks/CurlAlertWebhookHTTPClient.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace pellmark {

namespace {

void initialiseOnce() {
    static std::once_flag once;
    // call_once makes concurrent first constructions initialise libcurl exactly once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reports every byte as consumed, so libcurl takes in the response body while nothing of it is
// kept. Returning less would make libcurl abort the transfer.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Every setopt, perform and getinfo result passes through here, so the first failing step ends
// send by throwing.
void check(CURLcode code) {
    // curl's own text for the code: no URL, credentials or query in it.
    if (code != CURLE_OK) throw AlertWebhookTransportError(curl_easy_strerror(code));
}

} // namespace

CurlAlertWebhookHTTPClient::CurlAlertWebhookHTTPClient() : CurlAlertWebhookHTTPClient(Options{}) {}

CurlAlertWebhookHTTPClient::CurlAlertWebhookHTTPClient(Options options) : options_(std::move(options)) {
    initialiseOnce();
}

int CurlAlertWebhookHTTPClient::send(const AlertWebhookHTTPRequest& request, const URL& endpoint) {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw AlertWebhookTransportError("cannot create an HTTP handle");
    CURL* handle = easy.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    // curl_slist_append returns the new list head, or null while leaving the old list intact. On
    // success, ownership moves from the old head to the new one by release and then reset, so the
    // list is freed exactly once. On null, the throw leaves headers still owning the old list.
    const auto add = [&headers](const std::string& line) {
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (extended == nullptr) throw AlertWebhookTransportError("cannot build the request headers");
        static_cast<void>(headers.release());
        headers.reset(extended);
    };
    add("Content-Type: application/json");
    add("User-Agent: Tolvane");
    add("X-Tolvane-Timestamp: " + std::to_string(request.timestamp));
    add("X-Tolvane-Signature: " + request.signature);
    add("X-Tolvane-Delivery-ID: " + request.deliveryID.uuidString());
    add("Expect:"); // send the body at once, without waiting for a 100

    // libcurl copies string options, so the temporary URL string may end after this call.
    check(curl_easy_setopt(handle, CURLOPT_URL, endpoint.absoluteString().c_str()));
    // Both the request and any redirect are limited to http and https, and following redirects is
    // switched off besides.
    check(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
    check(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    check(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
    // Stops libcurl from using signals for its time-outs, which a multithreaded process needs.
    check(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    // The milliseconds pass straight through; the default 60000 caps the whole exchange at 60 s.
    check(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count())));
    check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
    if (options_.certificateAuthorityFile) {
        check(curl_easy_setopt(handle, CURLOPT_CAINFO, options_.certificateAuthorityFile->c_str()));
    }
    check(curl_easy_setopt(handle, CURLOPT_POST, 1L));
    // POSTFIELDS does not copy the body, so it must stay alive through curl_easy_perform; it does,
    // because the caller holds request for the whole of send. The explicit size lets the body
    // contain zero bytes.
    check(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body.data())));
    check(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
    check(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()));
    check(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discardBody));

    check(curl_easy_perform(handle));
    long status = 0;
    // The status is what the server answered, 3xx included, since redirects are not followed.
    check(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status));
    return static_cast<int>(status);
}

} // namespace pellmark
