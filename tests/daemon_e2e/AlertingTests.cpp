// Alerts from the real loop: the daemon and the extension on fanotify, a
// rule stored with a notifying alert mode, and real programs opening the
// file it guards. Each hit is stored as activity and classified into an
// alert group and occurrence; the webhook sink stored beside it is an HTTPS
// receiver of the test's own, trusted through the runtime root's
// "webhook-ca.pem", which checks what each request carries. An application
// subscribed to alerts (app_client_peer, signed as one) receives each new
// occurrence live, as it is stored.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/model/AlertDeliveryEvent.hpp"
#include "daemon_e2e/DaemonE2EFixture.hpp"
#include "foundation/coding/JsonCoding.hpp"
#include "support/AsyncTestSupport.hpp"
#include "support/HttpsTestReceiver.hpp"
#include "support/SecurityTestSupport.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* sinkSecret = "a-sink-secret";

class AlertingE2ETest : public GuardedDaemonE2ETest {
protected:
    // A receiver with a certificate for 127.0.0.1 from an authority the
    // daemon finds under its root.
    std::unique_ptr<HttpsTestReceiver> startReceiver() {
        testing_support::TestCertificateAuthority authority(certificates_.path(), "Webhook Test Authority");
        authority.installAnchor(root_.path(), "webhook-ca.pem");
        const auto issued = authority.issue("receiver", {.serverNames = "IP:127.0.0.1"});
        return std::make_unique<HttpsTestReceiver>(issued.certificatePath, issued.keyPath);
    }
    // The groups of every process but this test program.
    std::vector<StoredAlertGroup> groupsOfOthers() const {
        std::vector<StoredAlertGroup> found;
        for (auto& group : database_.alertGroups()) {
            if (group.identityValue != self_) found.push_back(group);
        }
        return found;
    }
    bool hasGroupOfSelf() const {
        for (const auto& group : database_.alertGroups()) {
            if (group.identityValue == self_) return true;
        }
        return false;
    }
    // Rules stored, programs started, and the extension deciding by them:
    // the probe file is refused without raising an alert.
    void startGuarding() {
        const std::string probe = guardedFile("probe");
        database_.insertDenyRule(probe);
        ASSERT_TRUE(startDaemon());
        startExtension();
        ASSERT_TRUE(waitUntilDenied(probe));
    }

    TemporaryDirectory certificates_;
};

TEST_F(AlertingE2ETest, ANotifyingRuleRaisesOneOccurrenceThatRepeatsIsSignedToTheSinkAndCanBeSilenced) {
    const auto receiver = startReceiver();
    const std::string secret = guardedFile("secret", "top secret\n");
    database_.create();
    database_.insertAlertingDenyRule(secret);
    database_.insertWebhookSink(receiver->url("/hook?token=q"), sinkSecret);
    startGuarding();

    EXPECT_EQ(cat(secret), refusedCat(secret));
    ASSERT_TRUE(eventually([&] { return groupsOfOthers().size() == 1; }, waitLimit, 100ms));
    const StoredAlertGroup first = groupsOfOthers()[0];
    EXPECT_EQ(first.occurrences, 1);

    // Within the quiet period a repeat extends the same occurrence.
    EXPECT_EQ(cat(secret), refusedCat(secret));
    EXPECT_TRUE(eventually([&] { return groupsOfOthers()[0].repeats == first.repeats + 1; }, waitLimit, 100ms))
        << "repeats: " << groupsOfOthers()[0].repeats;
    ASSERT_EQ(groupsOfOthers().size(), 1u);
    EXPECT_EQ(groupsOfOthers()[0].occurrences, 1);

    // The occurrence reaches the sink on the worker's next pass (every 15 s).
    ASSERT_TRUE(eventually([&] { return !receiver->requests().empty(); }, waitLimit, 200ms));
    const ReceivedRequest request = receiver->requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/hook?token=q");
    EXPECT_EQ(request.header("x-tolvane-signature"), expectedWebhookSignature(sinkSecret, request));
    const long long sentAt = std::stoll(request.header("x-tolvane-timestamp"));
    EXPECT_LT(std::llabs(sentAt - static_cast<long long>(std::time(nullptr))), 300);
    ASSERT_TRUE(eventually(
        [&] {
            const auto deliveries = database_.webhookDeliveries();
            return deliveries.size() == 1 && deliveries[0].status == "succeeded";
        },
        waitLimit, 200ms));
    const StoredWebhookDelivery delivery = database_.webhookDeliveries()[0];
    EXPECT_EQ(request.header("x-tolvane-delivery-id"), delivery.id);
    EXPECT_NE(request.body.find("\"" + delivery.occurrenceId + "\""), std::string::npos) << request.body;
    EXPECT_NE(request.body.find("sensitive_alert.triggered"), std::string::npos);
    EXPECT_NE(request.body.find("secret"), std::string::npos);
    EXPECT_EQ(request.body.find(sinkSecret), std::string::npos);

    // Silenced for its identity, cat's next hit writes no alert. This test
    // program's hit after it is the mark that the batch was classified.
    database_.suppressAlertsOf(first.identityKind, first.identityValue);
    EXPECT_EQ(cat(secret), refusedCat(secret));
    EXPECT_EQ(openTimed(secret).error, EPERM);
    ASSERT_TRUE(eventually([&] { return hasGroupOfSelf(); }, waitLimit, 100ms));
    EXPECT_EQ(groupsOfOthers()[0].repeats, first.repeats + 1);
    EXPECT_EQ(groupsOfOthers()[0].occurrences, 1);
    EXPECT_TRUE(eventually([&] { return database_.webhookDeliveries().size() == 2; }, waitLimit, 100ms))
        << "cat's one occurrence and this program's";
}

TEST_F(AlertingE2ETest, ASubscribedApplicationReceivesTheNewOccurrenceLiveAsStored) {
    const std::string secret = guardedFile("secret", "top secret\n");
    database_.create();
    database_.insertAlertingDenyRule(secret);
    startGuarding();
    ChildProcess application(APP_CLIENT_PEER, {applicationSocket(), "alerts", "/"});
    ASSERT_EQ(application.readLine(waitLimit), "subscribeToAlertsWithReply: true -");

    EXPECT_EQ(cat(secret), refusedCat(secret));
    const std::string prefix = "didReceiveAlertBatch: ";
    std::optional<std::string> pushed;
    while (const auto line = application.readLine(waitLimit)) {
        if (line->starts_with(prefix)) {
            pushed = line->substr(prefix.size());
            break;
        }
    }
    ASSERT_TRUE(pushed) << "no alert batch reached the application";
    const auto events = json::decode<std::vector<AlertDeliveryEvent>>(*pushed);
    ASSERT_EQ(events.size(), 1u) << *pushed;
    const AlertDeliveryEvent& event = events[0];

    // What was pushed is what the daemon stored: cat's one group and its
    // occurrence, opened by cat's refused open.
    ASSERT_TRUE(eventually([&] { return groupsOfOthers().size() == 1; }, waitLimit, 100ms));
    const StoredAlertGroup group = groupsOfOthers()[0];
    EXPECT_EQ(UUID::fromString(group.id), event.groupID) << group.id;
    EXPECT_EQ(group.occurrences, 1);
    EXPECT_EQ(group.repeats, event.repeatCount);
    const auto stored = [&](const std::string& table, const UUID& id, const std::string& also) {
        return database_.countRows(table, "upper(id) = upper('" + id.uuidString() + "') AND " + also);
    };
    EXPECT_EQ(stored("alert_occurrences", event.occurrenceID, "upper(alert_group_id) = upper('" + group.id + "')"), 1);
    EXPECT_TRUE(eventually(
        [&] { return stored("activity_events", event.activityEventID, "target_path = '" + secret + "'") == 1; },
        waitLimit, 100ms));
}

TEST_F(AlertingE2ETest, ADeadWebhookReceiverHoldsUpNeitherAnswersNorStorage) {
    const auto receiver = startReceiver();
    receiver->script(std::deque<ReceiverAnswer>(8, ReceiverAnswer{.never = true}));
    const std::string secret = guardedFile("secret", "top secret\n");
    const std::string other = guardedFile("other", "other text\n");
    database_.create();
    database_.insertAlertingDenyRule(secret);
    database_.insertAlertingDenyRule(other);
    database_.insertWebhookSink(receiver->url("/hook"), sinkSecret);
    startGuarding();

    EXPECT_EQ(cat(secret), refusedCat(secret));
    // The pass is now in a transfer that only its one-minute limit ends.
    ASSERT_TRUE(eventually([&] { return receiver->requests().size() == 1; }, waitLimit, 100ms));
    const auto hungAt = std::chrono::steady_clock::now();

    const TimedOpen open = openTimed(other);
    EXPECT_EQ(open.error, EPERM);
    EXPECT_LT(open.took, 5s);
    EXPECT_EQ(cat(other), refusedCat(other));
    const auto catOnOther = [&] {
        for (const auto& row : database_.activity()) {
            if (row.processPath == cat_ && row.targetPath == other) return true;
        }
        return false;
    };
    // Stored and classified while the transfer still hangs.
    ASSERT_TRUE(eventually([&] { return catOnOther() && groupsOfOthers().size() == 2; }, 45s, 100ms));
    const auto stored = std::chrono::steady_clock::now() - hungAt;
    RecordProperty("millisecondsUntilStoredDuringHang",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(stored).count()));
    EXPECT_LT(stored, 45s);
    const auto deliveries = database_.webhookDeliveries();
    ASSERT_FALSE(deliveries.empty());
    EXPECT_EQ(deliveries[0].attempts, 0) << "the first transfer has not ended";
    EXPECT_EQ(receiver->requests().size(), 1u);
}

} // namespace
} // namespace pellmark::testing
