/*
 * Checks that a Subject calls its receivers in subscription order and stops calling one once its
 * Subscription is cancelled or destroyed, even during a delivery. A Subscription may outlive its
 * Subject and be cancelled twice. CurrentValueSubject hands a new subscriber the held value at
 * once, then every send, repeats included.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/publish/CurrentValueSubject.hpp"
#include "foundation/publish/Subject.hpp"

namespace pellmark {
namespace {

TEST(SubjectTests, DeliversInSubscriptionOrderOnlyWhileSubscribed) {
    Subject<int> subject;
    std::vector<std::string> heard;
    Subscription first = subject.subscribe([&](int v) { heard.push_back("a" + std::to_string(v)); });
    Subscription second = subject.subscribe([&](int v) { heard.push_back("b" + std::to_string(v)); });
    subject.send(1);
    first.cancel();
    subject.send(2);
    { Subscription dropped = std::move(second); }
    subject.send(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "b2"}));
}

// On send(1) receiver a runs first and cancels second, so b1 is never heard; c, subscribed during
// that delivery, first hears 2, and late stops a second subscription.
TEST(SubjectTests, AReceiverCancelledDuringADeliveryIsNotCalledAfterIt) {
    Subject<int> subject;
    std::vector<std::string> heard;
    Subscription second;
    std::optional<Subscription> late;
    Subscription first = subject.subscribe([&](int v) {
        heard.push_back("a" + std::to_string(v));
        second.cancel();
        if (!late) late = subject.subscribe([&](int w) { heard.push_back("c" + std::to_string(w)); });
    });
    second = subject.subscribe([&](int v) { heard.push_back("b" + std::to_string(v)); });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "a2", "c2"}));
}

TEST(SubjectTests, ASubscriptionMayOutliveItsSubject) {
    Subscription kept;
    {
        Subject<int> subject;
        kept = subject.subscribe([](int) {});
    }
    kept.cancel();
    kept.cancel();
}

TEST(CurrentValueSubjectTests, ANewSubscriberHearsTheHeldValueThenEveryChange) {
    CurrentValueSubject<std::string> subject("idle");
    std::vector<std::string> heard;
    // The receiver reads value() while being called, which shows the held value is already
    // updated.
    Subscription subscription = subject.subscribe([&](const std::string& v) { heard.push_back(v + "/" + subject.value()); });
    subject.send("busy");
    subject.send("busy");
    EXPECT_EQ(heard, (std::vector<std::string>{"idle/idle", "busy/busy", "busy/busy"}));
}

} // namespace
} // namespace pellmark
