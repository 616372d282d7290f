/*
 * Checks the live alert path. The dispatcher hands each non-empty batch to every app subscription,
 * counts and logs batches that no one can receive, and logs each subscribe and unsubscribe. The
 * fan-out deliverer passes a batch to each of its deliverers in order. RecordingAppStream plays a
 * connected app, and LogCapture collects the dispatcher's lines under its log category.
 */
#include <gtest/gtest.h>

#include "daemon/alerts/AlertDeliveryDispatcher.hpp"
#include "daemon/alerts/AlertFanoutDeliverer.hpp"
#include "daemon_core/RecordingAppStream.hpp"
#include "platform/log/LogCapture.hpp"

namespace pellmark {
namespace {

using testsupport::RecordingAppStream;

// Builds count events with random IDs, occurrence times one second apart and repeat counts 1, 2, 3
// and so on, so the events of a batch all differ.
std::vector<AlertDeliveryEvent> alertBatch(std::size_t count) {
    std::vector<AlertDeliveryEvent> events;
    for (std::size_t i = 0; i < count; ++i) {
        events.push_back({UUID::random(), UUID::random(), UUID::random(), Date::fromUnix(1741600000 + i),
                          static_cast<std::int64_t>(i + 1)});
    }
    return events;
}

// Records the order in which the fan-out reached its deliverers.
class OrderedDeliverer final : public AlertDelivering {
public:
    OrderedDeliverer(std::vector<std::string>& log, std::string name, bool throws = false)
        : log_(log), name_(std::move(name)), throws_(throws) {}
    // Logs "name:size" before any throw, so a deliverer set to fail still shows that it was
    // reached.
    void deliver(const std::vector<AlertDeliveryEvent>& events) override {
        log_.push_back(name_ + ":" + std::to_string(events.size()));
        if (throws_) throw std::runtime_error("broken deliverer");
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
    bool throws_;
};

TEST(AlertDeliveryDispatcherTests, EmptyBatchSendsAndLogsNothing) {
    log::LogCapture capture;
    AlertDeliveryDispatcher dispatcher;
    auto app = std::make_shared<RecordingAppStream>();
    dispatcher.subscribe(app);
    dispatcher.deliver({});
    EXPECT_TRUE(app->messages().empty());
    EXPECT_EQ(capture.messages("alert-delivery-dispatcher").size(), 1u); // the subscription only
}

TEST(AlertDeliveryDispatcherTests, NoSubscriberCountsAndLogsTheSkip) {
    log::LogCapture capture;
    AlertDeliveryDispatcher dispatcher;
    dispatcher.deliver(alertBatch(3));
    EXPECT_EQ(dispatcher.undeliveredAlertCount(), 3u);
    EXPECT_EQ(capture.messages("alert-delivery-dispatcher"),
              (std::vector<std::string>{"Skipping live delivery for 3 alert(s); no app subscriber is connected"}));
}

TEST(AlertDeliveryDispatcherTests, EverySubscriberGetsTheSameBatch) {
    log::LogCapture capture;
    AlertDeliveryDispatcher dispatcher;
    auto first = std::make_shared<RecordingAppStream>();
    auto second = std::make_shared<RecordingAppStream>();
    dispatcher.subscribe(first);
    // Subscribing the same stream twice makes two subscriptions, each with its own ID. The log
    // therefore reports 3 subscribers, and the second stream gets one message per subscription,
    // giving alertData size 2.
    const UUID twice = dispatcher.subscribe(second);
    dispatcher.subscribe(second);
    const auto batch = alertBatch(2);
    dispatcher.deliver(batch);
    EXPECT_EQ(first->allAlerts(), batch);
    ASSERT_EQ(second->alertData().size(), 2u);
    EXPECT_EQ(second->alertData()[0], first->alertData()[0]);
    EXPECT_EQ(capture.messages("alert-delivery-dispatcher").back(), "Delivered 2 alert(s) to 3 app subscriber(s)");

    // The second unsubscribe of the same ID finds nothing, so it only logs that it was ignored.
    // The stream keeps its other subscription, so the next batch takes its alertData from 2 to 3.
    dispatcher.unsubscribe(twice);
    dispatcher.unsubscribe(twice);
    const auto lines = capture.messages("alert-delivery-dispatcher");
    EXPECT_EQ(lines[lines.size() - 2], "Alert subscriber " + twice.uuidString() + " disconnected");
    EXPECT_EQ(lines.back(), "Alert unsubscribe ignored unknown subscriber " + twice.uuidString());
    dispatcher.deliver(batch);
    EXPECT_EQ(second->alertData().size(), 3u);
}

TEST(AlertFanoutDelivererTests, DeliverersRunInOrderAndAFailureStopsNobody) {
    std::vector<std::string> calls;
    AlertFanoutDeliverer fanout({std::make_shared<OrderedDeliverer>(calls, "live", true),
                                 std::make_shared<OrderedDeliverer>(calls, "webhooks")});
    // An empty batch reaches no deliverer. With 2 events the first deliverer throws, yet the
    // second still runs. The exception does not escape deliver, since an escaping exception would
    // fail the test.
    fanout.deliver({});
    EXPECT_TRUE(calls.empty());
    fanout.deliver(alertBatch(2));
    EXPECT_EQ(calls, (std::vector<std::string>{"live:2", "webhooks:2"}));
}

} // namespace
} // namespace pellmark
