// The daemon's live pushes through the client: activity the stand-in
// extension reports reaches two delegates with different filters, each
// only what its own filter lets through, and refused suspensions reach the
// alert delegate as alerts; everything on the main executor, in the order
// the daemon sent it. After a restart of the daemon both subscriptions
// come back without anyone asking.
#include <gtest/gtest.h>


#include "app_daemon_e2e/AppClientFixture.hpp"

namespace pellmark::testing {
namespace {

// What a delegate received, in order, and whether all of it came on main.
class ReceivedLog {
public:
    void add(const std::vector<std::string>& items) {
        const bool onMain = MarkedExecutor::isCurrent();
        waitable.change([&] {
            received_.insert(received_.end(), items.begin(), items.end());
            offMain_ += onMain ? 0 : 1;
        });
    }
    bool waitForCount(std::size_t count) {
        return waitable.waitUntil([&] { return received_.size() >= count; });
    }
    std::vector<std::string> received() {
        return waitable.read([&] { return received_; });
    }
    int offMain() {
        return waitable.read([&] { return offMain_; });
    }

    Waitable waitable;

private:
    std::vector<std::string> received_;
    int offMain_ = 0;
};

class TargetRecorder final : public ActivityStreamDelegate {
public:
    void didReceiveActivityBatch(const std::vector<ActivityEvent>& events) override {
        std::vector<std::string> targets;
        for (const auto& event : events) targets.push_back(event.targetPath);
        log.add(targets);
    }
    void didReceivePatternBatch(const std::vector<AccessPattern>&) override {}
    void streamPaused(const std::string&) override {}
    void streamResumed() override {}
    ReceivedLog log;
};

// Records each alert's occurrence identifier.
class AlertRecorder final : public AlertStreamDelegate {
public:
    void didReceiveAlertBatch(const std::vector<AlertDeliveryEvent>& alerts) override {
        std::vector<std::string> occurrences;
        for (const auto& alert : alerts) occurrences.push_back(alert.occurrenceID.uuidString());
        log.add(occurrences);
    }
    ReceivedLog log;
};

ActivityFilter under(std::string prefix) {
    ActivityFilter filter;
    filter.targetPathPrefix = std::move(prefix);
    return filter;
}

std::vector<std::string> targets(const std::string& prefix, int batch, int events) {
    std::vector<std::string> made;
    for (int event = 0; event < events; ++event) {
        made.push_back(prefix + "/batch-" + std::to_string(batch) + "/event-" + std::to_string(event));
    }
    return made;
}

TEST_F(AppClientE2ETest, DelegatesReceiveTheirOwnPushesOnMainInOrderAndStreamsComeBackAfterARestart) {
    ASSERT_TRUE(startDaemon());
    const auto client = makeConnection();
    const auto ssh = std::make_shared<TargetRecorder>();
    const auto gnupg = std::make_shared<TargetRecorder>();
    const auto alerts = std::make_shared<AlertRecorder>();
    ASSERT_TRUE(await<Nothing>([&](auto done) { client->subscribeToActivity(under("/e2e/ssh/"), ssh, done); })
                    .hasValue());
    ASSERT_TRUE(await<Nothing>([&](auto done) { client->subscribeToActivity(under("/e2e/gnupg/"), gnupg, done); })
                    .hasValue());
    client->addAlertDelegate(alerts);
    ASSERT_TRUE(daemon_->waitForLog("subscribeToAlerts: subscribed"));

    // One source at a time, each waited for, so the daemon's order of
    // sending is known: ssh, gnupg, ssh again, then the suspensions, which
    // neither activity filter lets through.
    ASSERT_TRUE(sendActivity({"/e2e/ssh/first", "3", "1"}));
    ASSERT_TRUE(ssh->log.waitForCount(3));
    ASSERT_TRUE(sendActivity({"/e2e/gnupg", "2", "1"}));
    ASSERT_TRUE(gnupg->log.waitForCount(2));
    ASSERT_TRUE(sendActivity({"/e2e/ssh/second", "2", "1"}));
    ASSERT_TRUE(ssh->log.waitForCount(5));
    ASSERT_TRUE(sendActivity({"/e2e/tamper", "1", "1", "suspend-denied"}));
    ASSERT_TRUE(alerts->log.waitForCount(1));

    std::vector<std::string> sshExpected = targets("/e2e/ssh/first", 0, 3);
    const auto second = targets("/e2e/ssh/second", 0, 2);
    sshExpected.insert(sshExpected.end(), second.begin(), second.end());
    EXPECT_EQ(ssh->log.received(), sshExpected);
    EXPECT_EQ(gnupg->log.received(), targets("/e2e/gnupg", 0, 2));
    EXPECT_EQ(alerts->log.received().size(), 1u);

    // The daemon goes away and comes back: both subscriptions are renewed
    // by the client, once its cooldown has passed.
    ASSERT_EQ(stopDaemon(), 0);
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(daemon_->waitForLog("subscribeToActivity: subscribed with filter"));
    ASSERT_TRUE(daemon_->waitForLog("subscribeToAlerts: subscribed"));
    ASSERT_TRUE(sendActivity({"/e2e/gnupg/after", "1", "1"}));
    ASSERT_TRUE(sendActivity({"/e2e/ssh/after", "1", "1"}));
    ASSERT_TRUE(ssh->log.waitForCount(6));
    ASSERT_TRUE(gnupg->log.waitForCount(3));
    // Exactly these: a stray push from before the restart (the suspensions
    // went through the activity stream too) has had all the time of the
    // restart to arrive.
    sshExpected.push_back("/e2e/ssh/after/batch-0/event-0");
    std::vector<std::string> gnupgExpected = targets("/e2e/gnupg", 0, 2);
    gnupgExpected.push_back("/e2e/gnupg/after/batch-0/event-0");
    EXPECT_EQ(ssh->log.received(), sshExpected);
    EXPECT_EQ(gnupg->log.received(), gnupgExpected);
    // Another suspending program: a new alert group, so no quiet period
    // of the first holds the alert back.
    ASSERT_TRUE(sendActivity({"/e2e/tamper-after", "1", "1", "suspend-denied"}));
    EXPECT_TRUE(alerts->log.waitForCount(2));

    EXPECT_EQ(ssh->log.offMain() + gnupg->log.offMain() + alerts->log.offMain(), 0);

    // What was pushed was stored as well: a page of the ssh filter counts
    // every stored event the filter lets through, not the page.
    const auto page = await<ActivityPage>([&](auto done) { client->queryActivity(under("/e2e/ssh/"), 2, 0, done); });
    ASSERT_TRUE(page.hasValue()) << failureText(page.error());
    EXPECT_EQ(page.value().events.size(), 2u);
    EXPECT_EQ(page.value().totalCount, 6);
    EXPECT_EQ(await<std::int64_t>([&](auto done) { client->getActivityCount(under("/e2e/ssh/"), done); }).value(), 6);

    // A pushed alert is the daemon's to explain and to silence.
    const UUID occurrence = *UUID::fromString(alerts->log.received().front());
    const auto detail = await<std::optional<AlertDetail>>([&](auto done) { client->getAlertDetail(occurrence, done); });
    ASSERT_TRUE(detail.hasValue()) << failureText(detail.error());
    ASSERT_TRUE(detail.value());
    EXPECT_EQ(detail.value()->occurrenceID, occurrence);
    const auto suppression = await<AlertSuppression>([&](auto done) {
        client->createAlertSuppression(occurrence, AlertSuppressionScope::globalProcess, done);
    });
    ASSERT_TRUE(suppression.hasValue()) << failureText(suppression.error());
    const auto suppressions =
        await<std::vector<AlertSuppression>>([&](auto done) { client->getAlertSuppressions(occurrence, done); });
    ASSERT_TRUE(suppressions.hasValue()) << failureText(suppressions.error());
    EXPECT_EQ(suppressions.value(), std::vector<AlertSuppression>{suppression.value()});
    EXPECT_TRUE(await<Nothing>([&](auto done) { client->deleteAlertSuppression(suppression.value().id, done); })
                    .hasValue());
}

} // namespace
} // namespace pellmark::testing
