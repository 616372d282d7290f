// The daemon's libcurl client against a real HTTPS receiver on 127.0.0.1,
// whose certificate comes from an authority the test made and the client
// trusts through its authority-file option; verification stays on. The
// worker runs on the test's clock, the transfers on the real network stack.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/model/AlertWebhookSigner.hpp"
#include "daemon/webhooks/AlertWebhookDeliveryWorker.hpp"
#include "daemon/webhooks/CurlAlertWebhookHTTPClient.hpp"
#include "daemon_core/alerts/AlertStoreFixture.hpp"
#include "platform/log/LogCapture.hpp"
#include "support/HttpsTestReceiver.hpp"
#include "support/SecurityTestSupport.hpp"

namespace pellmark {
namespace {

using testing::HttpsTestReceiver;
using testing::ReceivedRequest;
using testing::ReceiverAnswer;

class WebhookOverHttpsTests : public testsupport::AlertStoreFixture {
protected:
    static constexpr const char* secret = "s3cret-for-the-receiver";

    testing::TemporaryDirectory certificates;
    testing_support::TestCertificateAuthority authority{certificates.path(), "Webhook Test Authority"};
    std::string authorityFile = [this] {
        authority.installAnchor(certificates.path(), "webhook-ca.pem");
        return certificates.file("webhook-ca.pem");
    }();
    std::shared_ptr<AlertWebhookRepository> webhooks =
        std::make_shared<AlertWebhookRepository>(database.manager, [this] { return now; });
    // Short enough that the time-out case ends soon, long enough for a
    // loaded machine's handshakes.
    std::shared_ptr<CurlAlertWebhookHTTPClient> client = std::make_shared<CurlAlertWebhookHTTPClient>(
        CurlAlertWebhookHTTPClient::Options{std::chrono::milliseconds(3000), authorityFile});
    AlertWebhookDeliveryWorker worker{webhooks, alerts, client, [this] { return now; }};
    PathRule rule = storeRule(RuleAlertMode::notify);

    std::unique_ptr<HttpsTestReceiver> startReceiver(const std::string& name, const std::string& serverNames) {
        const auto issued = authority.issue(name, {.serverNames = serverNames});
        return std::make_unique<HttpsTestReceiver>(issued.certificatePath, issued.keyPath);
    }
    AlertDeliveryEvent newOccurrence() {
        const auto results = alerts->classify({decidedBy(rule.id, 1741600000)});
        return {*results[0].occurrenceID, *results[0].groupID, results[0].eventID, Date::fromUnix(1741600000), 1};
    }
    std::string deliveryColumn(const std::string& column) {
        auto db = database.connection();
        return sql::fetchText(db, "SELECT CAST(" + column + " AS TEXT) FROM alert_webhook_deliveries")
            .value_or("NULL");
    }
    // What a receiver checks of each request it is sent.
    void expectSignedDelivery(const ReceivedRequest& request, const AlertDeliveryEvent& occurrence) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/hook?token=t0k");
        EXPECT_EQ(request.header("content-type"), "application/json");
        const std::string deliveryID = deliveryColumn("id");
        EXPECT_EQ(request.header("x-tolvane-delivery-id"), deliveryID);
        EXPECT_EQ(request.header("x-tolvane-timestamp"), std::to_string(static_cast<std::int64_t>(now.timeIntervalSince1970())));
        EXPECT_EQ(request.header("x-tolvane-signature"), testing::expectedWebhookSignature(secret, request));
        // The exact bytes of the occurrence as it stands, for this delivery.
        const auto detail = alerts->alertDetail(occurrence.occurrenceID);
        ASSERT_TRUE(detail.has_value());
        const auto payload = AlertWebhookPayload::make(*UUID::fromString(deliveryID), *detail);
        const auto expected = AlertWebhookSigner::sign(payload, secret, now, AlertWebhookSigner::defaultEncoder());
        EXPECT_EQ(request.body, std::string(expected.body.begin(), expected.body.end()));
    }
};

TEST_F(WebhookOverHttpsTests, SignedBodyArrivesAndAServerErrorIsRetriedAMinuteLater) {
    const auto receiver = startReceiver("receiver", "IP:127.0.0.1,DNS:localhost");
    webhooks->createSink("receiver", *URL::fromString(receiver->url("/hook?token=t0k")), secret, true);
    const AlertDeliveryEvent occurrence = newOccurrence();
    webhooks->deliver({occurrence});
    receiver->script({ReceiverAnswer{.status = 503}, ReceiverAnswer{.status = 200}});

    EXPECT_EQ(worker.deliverDue(25), 0);
    EXPECT_EQ(deliveryColumn("status"), "pending");
    EXPECT_EQ(deliveryColumn("last_error"), "httpStatus(503)");
    ASSERT_EQ(receiver->requests().size(), 1u);
    expectSignedDelivery(receiver->requests()[0], occurrence);

    now = now.addingTimeInterval(60);
    EXPECT_EQ(worker.deliverDue(25), 1);
    EXPECT_EQ(deliveryColumn("status"), "succeeded");
    EXPECT_EQ(deliveryColumn("attempts"), "2");
    const auto requests = receiver->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Signed anew for the new attempt, under the same delivery id.
    expectSignedDelivery(requests[1], occurrence);
    EXPECT_NE(requests[1].header("x-tolvane-timestamp"), requests[0].header("x-tolvane-timestamp"));
}

// Server errors are retried a minute apart up to the fifth attempt; a
// client error is final at once.
TEST_F(WebhookOverHttpsTests, TheReceiversAnswerDecidesEachRetryOnVirtualTime) {
    struct Case {
        std::vector<int> answers;
        int attempts;
        std::string status;
        std::string lastError;
    };
    for (const Case& c : {Case{{503, 503, 503, 503, 200}, 5, "succeeded", "NULL"},
                          Case{{404}, 1, "failed", "httpStatus(404)"}}) {
        SCOPED_TRACE(c.status);
        execute("DELETE FROM alert_webhook_deliveries");
        execute("DELETE FROM alert_webhook_sinks");
        const auto receiver = startReceiver("receiver", "IP:127.0.0.1");
        webhooks->createSink("receiver", *URL::fromString(receiver->url("/hook?token=t0k")), secret, true);
        const AlertDeliveryEvent occurrence = newOccurrence();
        webhooks->deliver({occurrence});
        std::deque<ReceiverAnswer> script;
        for (const int status : c.answers) script.push_back(ReceiverAnswer{.status = status});
        receiver->script(script);

        for (int attempt = 1; attempt <= c.attempts; ++attempt) {
            SCOPED_TRACE(attempt);
            EXPECT_EQ(worker.deliverDue(25), attempt == c.attempts && c.status == "succeeded" ? 1 : 0);
            ASSERT_EQ(receiver->requests().size(), static_cast<std::size_t>(attempt));
            expectSignedDelivery(receiver->requests().back(), occurrence);
            EXPECT_EQ(deliveryColumn("attempts"), std::to_string(attempt));
            if (attempt == c.attempts) break;
            EXPECT_EQ(deliveryColumn("status"), "pending");
            EXPECT_EQ(deliveryColumn("last_error"), "httpStatus(503)");
            now = now.addingTimeInterval(59);
            EXPECT_EQ(worker.deliverDue(25), 0);
            EXPECT_EQ(receiver->requests().size(), static_cast<std::size_t>(attempt)) << "not due before its minute";
            now = now.addingTimeInterval(1);
        }
        EXPECT_EQ(deliveryColumn("status"), c.status);
        EXPECT_EQ(deliveryColumn("last_error"), c.lastError);
        // Ended either way: nothing is sent again, however long one waits.
        now = now.addingTimeInterval(3600);
        EXPECT_EQ(worker.deliverDue(25), 0);
        EXPECT_EQ(receiver->requests().size(), static_cast<std::size_t>(c.attempts));
    }
}

TEST_F(WebhookOverHttpsTests, ATimeOutIsRetriedAndDeliveredOnTheNextAttempt) {
    const auto receiver = startReceiver("slow", "IP:127.0.0.1");
    webhooks->createSink("slow", *URL::fromString(receiver->url("/hook?token=t0k")), secret, true);
    const AlertDeliveryEvent occurrence = newOccurrence();
    webhooks->deliver({occurrence});
    receiver->script({ReceiverAnswer{.never = true}});

    EXPECT_EQ(worker.deliverDue(25), 0);
    EXPECT_EQ(deliveryColumn("status"), "pending");
    EXPECT_EQ(deliveryColumn("last_error"), "Timeout was reached");
    EXPECT_EQ(deliveryColumn("attempts"), "1");
    ASSERT_EQ(receiver->requests().size(), 1u) << "the request arrived; its answer never did";

    now = now.addingTimeInterval(60);
    EXPECT_EQ(worker.deliverDue(25), 1);
    EXPECT_EQ(deliveryColumn("status"), "succeeded");
    ASSERT_EQ(receiver->requests().size(), 2u);
    expectSignedDelivery(receiver->requests()[1], occurrence);
}

TEST_F(WebhookOverHttpsTests, ARedirectIsTheAnswerNotAPlaceToGo) {
    const auto receiver = startReceiver("redirecting", "IP:127.0.0.1");
    webhooks->createSink("redirecting", *URL::fromString(receiver->url("/hook?token=t0k")), secret, true);
    webhooks->deliver({newOccurrence()});
    for (const int status : {301, 302, 307, 308}) {
        receiver->script({ReceiverAnswer{.status = status, .location = receiver->url("/elsewhere")}});
        execute("UPDATE alert_webhook_deliveries SET status = 'pending', attempts = 0, next_attempt_at = NULL");
        EXPECT_EQ(worker.deliverDue(25), 0) << status;
        EXPECT_EQ(deliveryColumn("status"), "failed") << status;
        EXPECT_EQ(deliveryColumn("last_error"), "httpStatus(" + std::to_string(status) + ")");
    }
    const auto requests = receiver->requests();
    ASSERT_EQ(requests.size(), 4u) << "one request per answer: no second one to the Location";
    for (const auto& request : requests) EXPECT_EQ(request.target, "/hook?token=t0k");
}

TEST_F(WebhookOverHttpsTests, ACertificateForAnotherHostIsRefused) {
    const auto receiver = startReceiver("impostor", "DNS:hooks.example.org");
    webhooks->createSink("impostor", *URL::fromString(receiver->url("/hook?token=t0k")), secret, true);
    webhooks->deliver({newOccurrence()});

    EXPECT_EQ(worker.deliverDue(25), 0);
    EXPECT_TRUE(receiver->requests().empty()) << "nothing was sent over the refused connection";
    EXPECT_EQ(deliveryColumn("status"), "pending") << "a transport failure is tried again";
    const std::string error = deliveryColumn("last_error");
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    EXPECT_EQ(error.find("t0k"), std::string::npos);
    EXPECT_EQ(error.find("127.0.0.1"), std::string::npos);
}

// A sink's endpoint may carry credentials in its user information and its
// query; a failed delivery stores and logs neither.
TEST_F(WebhookOverHttpsTests, AFailedDeliveryNeverStoresOrLogsTheEndpointsCredentialsOrQuery) {
    struct Case {
        std::string name;
        std::string serverNames;
        std::deque<ReceiverAnswer> answers;
        std::string status;
    };
    for (const Case& c : {Case{"server-error", "IP:127.0.0.1", {ReceiverAnswer{.status = 503}}, "pending"},
                          Case{"client-error", "IP:127.0.0.1", {ReceiverAnswer{.status = 401}}, "failed"},
                          Case{"other-host", "DNS:hooks.example.org", {}, "pending"}}) {
        SCOPED_TRACE(c.name);
        execute("DELETE FROM alert_webhook_deliveries");
        execute("DELETE FROM alert_webhook_sinks");
        log::LogCapture capture;
        const auto receiver = startReceiver(c.name, c.serverNames);
        receiver->script(c.answers);
        const std::string endpoint = "https://hookuser:hookpass-77@127.0.0.1:" + std::to_string(receiver->port()) +
                                     "/path?token=tok-99";
        webhooks->createSink(c.name, *URL::fromString(endpoint), secret, true);
        webhooks->deliver({newOccurrence()});

        EXPECT_EQ(worker.deliverDue(25), 0);
        EXPECT_EQ(deliveryColumn("status"), c.status);
        std::vector<std::string> said{deliveryColumn("last_error")};
        for (const auto& entry : capture.entries()) said.push_back(entry.category + ": " + entry.message);
        for (const std::string& text : said) {
            for (const char* hidden : {"hookpass-77", "hookuser:", "token", "tok-99", secret}) {
                EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " in: " << text;
            }
        }
    }
}

TEST_F(WebhookOverHttpsTests, AnAuthorityTheClientDoesNotTrustIsRefused) {
    testing_support::TestCertificateAuthority stranger{certificates.path(), "Stranger Authority"};
    const auto issued = stranger.issue("stranger", {.serverNames = "IP:127.0.0.1"});
    const HttpsTestReceiver receiver(issued.certificatePath, issued.keyPath);
    webhooks->createSink("stranger", *URL::fromString(receiver.url("/hook")), secret, true);
    webhooks->deliver({newOccurrence()});

    EXPECT_EQ(worker.deliverDue(25), 0);
    EXPECT_TRUE(receiver.requests().empty());
    EXPECT_NE(deliveryColumn("last_error").find("certificate"), std::string::npos) << deliveryColumn("last_error");
}

} // namespace
} // namespace pellmark
