#include <gtest/gtest.h>

#include <deque>

#include "core/model/AlertWebhookSigner.hpp"
#include "daemon/webhooks/AlertWebhookDeliveryWorker.hpp"
#include "daemon/webhooks/CurlAlertWebhookHTTPClient.hpp"
#include "daemon_core/alerts/AlertStoreFixture.hpp"
#include "platform/log/LogCapture.hpp"

namespace pellmark {
namespace {

// Answers with the scripted statuses in turn (0 stands for a time-out) and
// keeps every request with its endpoint.
class ScriptedReceiver final : public AlertWebhookHTTPSending {
public:
    std::deque<int> answers;
    std::vector<std::pair<AlertWebhookHTTPRequest, std::string>> requests;

    int send(const AlertWebhookHTTPRequest& request, const URL& endpoint) override {
        requests.emplace_back(request, endpoint.absoluteString());
        const int answer = answers.empty() ? 200 : answers.front();
        if (!answers.empty()) answers.pop_front();
        if (answer == 0) throw AlertWebhookTransportError("Timeout was reached");
        return answer;
    }
};

class WebhookDeliveryTests : public testsupport::AlertStoreFixture {
protected:
    std::shared_ptr<AlertWebhookRepository> webhooks =
        std::make_shared<AlertWebhookRepository>(database.manager, [this] { return now; });
    std::shared_ptr<ScriptedReceiver> receiver = std::make_shared<ScriptedReceiver>();
    AlertWebhookDeliveryWorker worker{webhooks, alerts, receiver, [this] { return now; }};
    PathRule rule = storeRule(RuleAlertMode::notify);

    AlertDeliveryEvent newOccurrence() {
        const auto results = alerts->classify({decidedBy(rule.id, 1741600000)});
        return {*results[0].occurrenceID, *results[0].groupID, results[0].eventID, Date::fromUnix(1741600000), 1};
    }
    std::string row(const std::string& column) {
        auto db = database.connection();
        return sql::fetchText(db, "SELECT CAST(" + column + " AS TEXT) FROM alert_webhook_deliveries").value_or("NULL");
    }
};

TEST_F(WebhookDeliveryTests, OnlyHttpAndHttpsSinksAreStored) {
    for (const char* url : {"file:///etc/shadow", "ftp://example.org/x", "gopher://h/", "dict://h/"}) {
        EXPECT_THROW(webhooks->createSink("bad", *URL::fromString(url), "s", true), std::invalid_argument) << url;
    }
    webhooks->createSink("ok", *URL::fromString("HTTPS://example.org/hook"), "s", true);
    webhooks->createSink("plain", *URL::fromString("http://127.0.0.1:9/hook"), "s", false);
    EXPECT_EQ(webhooks->enabledSinks().size(), 1u);
    EXPECT_EQ(rows("alert_webhook_sinks"), 2);
}

TEST_F(WebhookDeliveryTests, OneRowPerOccurrenceAndEnabledSink) {
    webhooks->createSink("a", *URL::fromString("https://a.example/h"), "s", true);
    webhooks->createSink("b", *URL::fromString("https://b.example/h"), "s", true);
    webhooks->createSink("off", *URL::fromString("https://c.example/h"), "s", false);
    const AlertDeliveryEvent occurrence = newOccurrence();
    const auto deliveries = webhooks->enqueueDeliveries({occurrence, occurrence});
    EXPECT_EQ(deliveries.size(), 4u);
    EXPECT_EQ(deliveries[2], deliveries[0]);
    EXPECT_EQ(rows("alert_webhook_deliveries"), 2);
    EXPECT_EQ(webhooks->dueDeliveries(25, now).size(), 2u);
}

TEST_F(WebhookDeliveryTests, FullQueueIsCountedAndLogged) {
    log::LogCapture capture;
    auto small = std::make_shared<AlertWebhookRepository>(database.manager, [this] { return now; }, 1);
    small->createSink("a", *URL::fromString("https://a.example/h"), "s", true);
    small->deliver({newOccurrence()});
    small->deliver({newOccurrence()});
    EXPECT_EQ(rows("alert_webhook_deliveries"), 1);
    EXPECT_EQ(small->unqueuedOccurrenceCount(), 1u);
    ASSERT_EQ(capture.messages("alert-webhooks").size(), 1u);
    EXPECT_NE(capture.messages("alert-webhooks")[0].find("queue full"), std::string::npos);
}

TEST_F(WebhookDeliveryTests, RetriesWaitAMinuteAndEndDeliveredOnTheFifthAttempt) {
    const auto sink = webhooks->createSink("a", *URL::fromString("https://a.example/h?token=q"), "secret", true);
    webhooks->deliver({newOccurrence()});
    receiver->answers = {503, 503, 503, 503, 200};
    for (int attempt = 1; attempt <= 4; ++attempt) {
        EXPECT_EQ(worker.deliverDue(25), 0);
        EXPECT_EQ(row("status"), "pending");
        EXPECT_EQ(row("last_error"), "httpStatus(503)");
        now = now.addingTimeInterval(59);
        EXPECT_EQ(worker.deliverDue(25), 0) << "not due before its minute";
        now = now.addingTimeInterval(1);
    }
    EXPECT_EQ(worker.deliverDue(25), 1);
    EXPECT_EQ(row("status"), "succeeded");
    EXPECT_EQ(row("attempts"), "5");
    EXPECT_EQ(row("last_error"), "NULL");
    ASSERT_EQ(receiver->requests.size(), 5u);
    for (const auto& [request, endpoint] : receiver->requests) {
        const auto expected = AlertWebhookSigner::signBody(request.body, sink.secret, Date::fromUnix(request.timestamp));
        EXPECT_EQ(request.signature, expected.signature);
        EXPECT_EQ(request.deliveryID, receiver->requests[0].first.deliveryID);
        EXPECT_NE(std::string(request.body.begin(), request.body.end()).find(request.deliveryID.uuidString()),
                  std::string::npos);
    }
}

TEST_F(WebhookDeliveryTests, FinalAndRetriedFailures) {
    struct Case {
        int answer;
        std::string status;
        std::string lastError;
    };
    for (const Case& c : {Case{404, "failed", "httpStatus(404)"}, Case{0, "pending", "Timeout was reached"},
                          Case{408, "pending", "httpStatus(408)"}, Case{429, "pending", "httpStatus(429)"},
                          Case{302, "failed", "httpStatus(302)"}, Case{99, "failed", "invalidHTTPResponse"}}) {
        execute("DELETE FROM alert_webhook_deliveries");
        execute("DELETE FROM alert_webhook_sinks");
        webhooks->createSink("a", *URL::fromString("https://a.example/h"), "s", true);
        webhooks->deliver({newOccurrence()});
        receiver->answers = {c.answer};
        worker.deliverDue(25);
        EXPECT_EQ(row("status"), c.status) << c.answer;
        EXPECT_EQ(row("last_error"), c.lastError) << c.answer;
    }
}

TEST_F(WebhookDeliveryTests, MissingDetailFailsAtOnce) {
    webhooks->createSink("a", *URL::fromString("https://a.example/h"), "s", true);
    webhooks->deliver({newOccurrence()});
    execute("DELETE FROM activity_events");
    EXPECT_EQ(worker.deliverDue(25), 0);
    EXPECT_EQ(row("status"), "failed");
    EXPECT_EQ(row("last_error"), "missingAlertDetail");
    EXPECT_TRUE(receiver->requests.empty());
}

TEST_F(WebhookDeliveryTests, LongFailureTextIsCut) {
    webhooks->createSink("a", *URL::fromString("https://a.example/h"), "s", true);
    const auto deliveries = webhooks->enqueueDeliveries({newOccurrence()});
    webhooks->recordFailure(deliveries[0].id, std::string(600, 'x'), std::nullopt);
    EXPECT_EQ(row("length(last_error)"), "500");
    EXPECT_EQ(row("next_attempt_at"), "NULL");
}

TEST(CurlAlertWebhookHTTPClientTests, OtherSchemesAreNeverSpoken) {
    CurlAlertWebhookHTTPClient client(CurlAlertWebhookHTTPClient::Options{std::chrono::milliseconds(2000), {}});
    const AlertWebhookHTTPRequest request{Bytes{'{', '}'}, 1, "sig", UUID::random()};
    for (const char* url : {"file:///etc/passwd", "dict://127.0.0.1:9/", "gopher://127.0.0.1:9/"}) {
        try {
            client.send(request, *URL::fromString(url));
            ADD_FAILURE() << url;
        } catch (const AlertWebhookTransportError& error) {
            EXPECT_EQ(std::string(error.what()).find("127.0.0.1"), std::string::npos);
        }
    }
}

} // namespace
} // namespace pellmark
