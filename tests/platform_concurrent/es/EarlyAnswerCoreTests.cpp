// Early answers, proved on the simulator: an event offered early and taken
// is answered exactly once and never reaches the handler; one declined goes
// to the handler as if never offered; one taken without an answer is
// allowed by its release; the layer's own answers (mutes, the answer cache)
// come before any offer.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/es/ESMessageBuilders.hpp"
#include "platform/es/FakeEndpointSecurity.hpp"

namespace pellmark {
namespace {

// Only opens and unlinks are subscribed, so the rename delivered below is answered as not
// subscribed.
const ESKernelEventType earlyCoreEvents[] = {ESKernelEventType::authOpen, ESKernelEventType::authUnlink};

enum class Offer { answers, declines, takesWithoutAnswer, throws };

// A client whose early answer does what the path asks: "early-deny" is
// denied, "early-allow" allowed (reusably), "early-keep" taken and left
// unanswered, "early-throw" throws; anything else is declined. The handler
// allows, not reusably.
class EarlyAnswerCore {
public:
    EarlyAnswerCore() {
        // The first callback is the handler; the second is the early offer, whose true means taken
        // and false means declined to the handler.
        auto outcome = kernel_.newClientAnsweringEarly(
            [this](const ESMessage& message) {
                ++handled_;
                client_->respondFlagsResult(message, esAllowAllFlags, false);
            },
            [this](const ESMessage& message) {
                ++offered_;
                // A non-open event gets an empty path, which matches no branch and is declined.
                const std::string path = message.open() ? message.open()->file.path.value_or("") : "";
                if (path.find("early-deny") != std::string::npos) {
                    client_->respondFlagsResult(message, 0, true);
                } else if (path.find("early-allow") != std::string::npos) {
                    client_->respondFlagsResult(message, esAllowAllFlags, true);
                } else if (path.find("early-throw") != std::string::npos) {
                    // Throwing counts as taken: the case table expects the release to allow it,
                    // not the handler.
                    throw std::runtime_error("early answer failed");
                } else if (path.find("early-keep") == std::string::npos) {
                    return false;
                }
                // Reached by early-deny, early-allow and early-keep; early-keep returns true
                // without answering, leaving the answer to the release.
                return true;
            });
        EXPECT_EQ(outcome.result, ESNewClientResult::success);
        // The callbacks read client_, which is set only here; no event can arrive earlier since
        // subscribing comes after.
        client_ = kernel_.latestClient();
        EXPECT_EQ(client_->subscribe(earlyCoreEvents), ESReturn::success);
    }

    std::shared_ptr<SimulatedDelivery> deliver(ESMessage message) {
        auto delivery = client_->deliver(std::move(message));
        // An unsettled delivery is reported as a failure, but is still returned so the caller can
        // inspect it.
        EXPECT_TRUE(delivery->waitUntilSettled());
        return delivery;
    }

    FakeEndpointSecurityClient& client() { return *client_; }
    int handled() const { return handled_.load(); }
    int offered() const { return offered_.load(); }

private:
    FakeEndpointSecurity kernel_;
    std::shared_ptr<FakeEndpointSecurityClient> client_;
    std::atomic<int> handled_{0};
    std::atomic<int> offered_{0};
};

TEST(EarlyAnswerCoreTest, EachOfferIsAnsweredOnceByWhoeverTakesIt) {
    const struct {
        const char* path;
        SimulatedAnswer answer;
        int handled;
        std::uint64_t early;
    } cases[] = {
        {"/early-deny", {ESAnswer::withFlags(0, true), ESAnswerSource::handler}, 0, 1},
        {"/declined", {ESAnswer::withFlags(esAllowAllFlags, false), ESAnswerSource::handler}, 1, 0},
        {"/early-keep", {ESAnswer::withFlags(esAllowAllFlags, false), ESAnswerSource::releasedUnanswered}, 0, 1},
        {"/early-throw", {ESAnswer::withFlags(esAllowAllFlags, false), ESAnswerSource::releasedUnanswered}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh core per case, so the offered and handled counters start at zero.
        EarlyAnswerCore core;
        const auto delivery = core.deliver(makeOpenMessage(makeProcess(), c.path));
        EXPECT_EQ(delivery->answers(), std::vector<SimulatedAnswer>{c.answer});
        // No delivery stays retained once it has settled.
        EXPECT_EQ(delivery->retainCount(), 0);
        EXPECT_EQ(core.offered(), 1);
        EXPECT_EQ(core.handled(), c.handled);
        const ESClientStatistics statistics = core.client().statistics();
        EXPECT_EQ(statistics.deliveredEarly, c.early);
        EXPECT_EQ(statistics.delivered, 1u);
    }
}

TEST(EarlyAnswerCoreTest, AReusableEarlyAnswerServesTheRepeatFromTheAnswerCache) {
    EarlyAnswerCore core;
    const ESMessage open = makeOpenMessage(makeProcess(), "/early-deny");
    // The early deny was reusable, so the repeat is answered from the cache without a second
    // offer.
    core.deliver(open);
    const auto repeat = core.deliver(open);
    EXPECT_EQ(repeat->answers(),
              (std::vector<SimulatedAnswer>{{ESAnswer::withFlags(0, true), ESAnswerSource::answerCache}}));
    EXPECT_EQ(core.offered(), 1);
}

TEST(EarlyAnswerCoreTest, MutedAndUnsubscribedEventsAreNeverOffered) {
    EarlyAnswerCore core;
    const ESProcess muted = makeProcess(4711);
    // Muting is checked before any offer; the rename is refused as unsubscribed, also without an
    // offer.
    ASSERT_EQ(core.client().muteProcess(muted.auditToken), ESReturn::success);
    const auto mutedOpen = core.deliver(makeOpenMessage(muted, "/early-deny"));
    EXPECT_EQ(mutedOpen->answers().at(0).source, ESAnswerSource::mutedProcess);
    const auto rename = core.deliver(makeRenameMessage(makeProcess(), "/early-deny", "/b"));
    EXPECT_EQ(rename->answers().at(0).source, ESAnswerSource::notSubscribed);
    EXPECT_EQ(core.offered(), 0);
    EXPECT_EQ(core.handled(), 0);
}

// While the handler holds an event, the next one waits behind it instead of
// being answered early: the handler's order is the order of arrival.
TEST(EarlyAnswerCoreTest, NothingOvertakesAnEventAtTheHandler) {
    std::promise<void> entered;
    std::promise<void> proceed;
    std::shared_future<void> proceeding = proceed.get_future().share();
    FakeEndpointSecurity kernel;
    std::shared_ptr<FakeEndpointSecurityClient> client;
    std::mutex orderMutex;
    std::vector<std::string> order;
    const auto note = [&](const ESMessage& message) {
        std::lock_guard lock(orderMutex);
        order.push_back(message.open()->file.path.value_or(""));
    };
    auto outcome = kernel.newClientAnsweringEarly(
        [&](const ESMessage& message) {
            note(message);
            if (message.open()->file.path == "/first") {
                entered.set_value();
                // Holds the handler on /first while /second is delivered.
                proceeding.wait();
            }
            client->respondFlagsResult(message, esAllowAllFlags, false);
        },
        [&](const ESMessage& message) {
            // /first is declined before it is noted, so it is noted only once, by the handler.
            if (message.open()->file.path == "/first") return false;
            note(message);
            client->respondFlagsResult(message, esAllowAllFlags, false);
            return true;
        });
    ASSERT_EQ(outcome.result, ESNewClientResult::success);
    client = kernel.latestClient();
    ASSERT_EQ(client->subscribe(earlyCoreEvents), ESReturn::success);

    const auto first = client->deliver(makeOpenMessage(makeProcess(1), "/first"));
    entered.get_future().wait();
    const auto second = client->deliver(makeOpenMessage(makeProcess(2), "/second"));
    proceed.set_value();
    EXPECT_TRUE(first->waitUntilSettled());
    EXPECT_TRUE(second->waitUntilSettled());
    EXPECT_EQ(order, (std::vector<std::string>{"/first", "/second"}));
    // Zero early deliveries shows /second waited for the handler rather than being offered while
    // /first was held.
    EXPECT_EQ(client->statistics().deliveredEarly, 0u);

    // With nothing at the handler, the next is answered early again.
    const auto third = client->deliver(makeOpenMessage(makeProcess(3), "/third"));
    EXPECT_TRUE(third->waitUntilSettled());
    // Once the handler is free, /third is offered and taken early.
    EXPECT_EQ(client->statistics().deliveredEarly, 1u);
}

TEST(EarlyAnswerCoreTest, OffersFromManyThreadsAreEachAnsweredExactlyOnce) {
    EarlyAnswerCore core;
    constexpr int threads = 4;
    constexpr int perThread = 100;
    std::atomic<int> wrong{0};
    std::vector<std::thread> deliverers;
    for (int t = 0; t < threads; ++t) {
        deliverers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                const char* kinds[] = {"/early-allow-", "/declined-", "/early-keep-"};
                // The kinds rotate by i % 3, and each path is unique, so a reusable early-allow
                // never lets the cache answer a later event.
                const std::string path = kinds[i % 3] + std::to_string(t) + "-" + std::to_string(i);
                const auto delivery = core.client().deliver(makeOpenMessage(makeProcess(800 + t), path));
                // A delivery that does not settle, or that gets anything other than exactly one
                // answer, counts as wrong.
                if (!delivery->waitUntilSettled() || delivery->answers().size() != 1) ++wrong;
            }
        });
    }
    for (auto& deliverer : deliverers) deliverer.join();
    EXPECT_EQ(wrong.load(), 0);
    // Offered only while nothing waits for the handler: how many depends on
    // how the threads meet; every event reached one or the other.
    EXPECT_LE(core.offered(), threads * perThread);
    // Every event is counted as delivered, whether it was taken early or reached the handler.
    EXPECT_EQ(core.client().statistics().delivered, static_cast<std::uint64_t>(threads * perThread));
}

} // namespace
} // namespace pellmark
