// The store a shutdown or teardown answers from: every message taken on is
// answered exactly once, by the shutdown or by its handler, and nothing is
// taken on once a shutdown has emptied the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "extension/PendingAuthStore.hpp"
#include "platform/es/ESMessageBuilders.hpp"
#include "platform/es/FakeEndpointSecurity.hpp"

namespace pellmark {
namespace {

// Messages with distinct target paths, so a responder can tell them apart.
std::deque<ESMessage> messages(std::size_t count, const std::string& folder = "/data/") {
    std::deque<ESMessage> made;
    for (std::size_t i = 0; i < count; ++i) {
        made.push_back(makeOpenMessage(makeProcess(), folder + std::to_string(i)));
    }
    return made;
}

std::string pathOf(const ESMessage& message) { return message.open()->file.path.value(); }

TEST(PendingAuthStoreTest, RespondAllAndClearAnswersEachPendingMessageOnce) {
    PendingAuthStore store;
    auto pending = messages(4);
    for (const auto& message : pending) ASSERT_TRUE(store.registerMessage(message));
    // Registering the same message again keeps one entry; removing one takes
    // it out of the shutdown's hands.
    ASSERT_TRUE(store.registerMessage(pending[0]));
    store.remove(pending[3]);
    store.remove(pending[3]);
    EXPECT_EQ(store.count(), 3u);
    EXPECT_FALSE(store.isEmpty());

    std::vector<std::string> answered;
    const std::size_t count = store.respondAllAndClear([&](const ESMessage& message) {
        // Called outside the store's lock: the store can be read from here.
        EXPECT_EQ(store.count(), 0u);
        answered.push_back(pathOf(message));
    });

    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(answered, (std::vector<std::string>{"/data/0", "/data/1", "/data/2"}));
    EXPECT_TRUE(store.isEmpty());
    EXPECT_TRUE(store.isShuttingDown());
}

// Messages the simulator delivered and their handler still holds, as the
// store sees them while a handler decides.
class DeliveredMessages {
public:
    explicit DeliveredMessages(std::size_t count) {
        auto outcome = kernel_.newClient([](const ESMessage& message) { retainMessage(message); });
        client_ = outcome.client;
        const ESKernelEventType events[] = {ESKernelEventType::authOpen};
        client_->subscribe(events);
        for (std::size_t i = 0; i < count; ++i) {
            deliveries.push_back(kernel_.latestClient()->deliver(makeOpenMessage(makeProcess(), "/data/" + std::to_string(i))));
            EXPECT_TRUE(deliveries.back()->waitUntilSettled());
        }
    }
    ~DeliveredMessages() {
        for (const auto& delivery : deliveries) releaseMessage(delivery->message());
    }

    std::vector<std::shared_ptr<SimulatedDelivery>> deliveries;

private:
    FakeEndpointSecurity kernel_;
    std::shared_ptr<EndpointSecurityClient> client_;
};

// The store keeps the delivered message itself, through a retain of its
// own, and gives the retain back when the message leaves it.
TEST(PendingAuthStoreTest, HoldsEachDeliveredMessageItselfThroughOneRetain) {
    DeliveredMessages delivered(3);
    const auto& d = delivered.deliveries;
    PendingAuthStore store;
    for (const auto& delivery : d) ASSERT_EQ(delivery->retainCount(), 1);

    for (const auto& delivery : d) ASSERT_TRUE(store.registerMessage(delivery->message()));
    ASSERT_TRUE(store.registerMessage(d[0]->message()));
    for (const auto& delivery : d) EXPECT_EQ(delivery->retainCount(), 2) << "one retain per held message";

    EXPECT_TRUE(store.remove(d[2]->message()));
    EXPECT_EQ(d[2]->retainCount(), 1);
    EXPECT_FALSE(store.remove(d[2]->message())) << "its answer was already handed out";

    std::vector<const ESMessage*> given;
    store.respondAllAndClear([&](const ESMessage& message) {
        given.push_back(&message);
        EXPECT_EQ(messageRetainCount(message), 2) << "held while the responder runs";
    });
    std::sort(given.begin(), given.end());
    std::vector<const ESMessage*> expected{&d[0]->message(), &d[1]->message()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(given, expected) << "the delivered objects, not copies";
    for (const auto& delivery : d) EXPECT_EQ(delivery->retainCount(), 1);
    EXPECT_FALSE(store.remove(d[0]->message())) << "the shutdown took it";
    for (const auto& delivery : d) EXPECT_TRUE(delivery->answers().empty()) << "the responder answered nothing";
}

TEST(PendingAuthStoreTest, RefusesNewMessagesForGoodOnceEmptied) {
    PendingAuthStore store;
    auto pending = messages(2);
    EXPECT_FALSE(store.isShuttingDown());
    EXPECT_EQ(store.respondAllAndClear([](const ESMessage&) { ADD_FAILURE() << "nothing was pending"; }), 0u);

    EXPECT_FALSE(store.registerMessage(pending[0]));
    EXPECT_EQ(store.count(), 0u);
    store.remove(pending[0]); // a late removal finds nothing
    int calls = 0;
    EXPECT_EQ(store.respondAllAndClear([&](const ESMessage&) { ++calls; }), 0u);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(store.registerMessage(pending[1]));
    EXPECT_TRUE(store.isShuttingDown());
}

// Handlers on several threads take messages on and remove them while a
// shutdown empties the store: a message whose registration succeeded and
// that its handler had not removed yet is answered by the shutdown exactly
// once; one whose registration failed is never answered by it.
TEST(PendingAuthStoreTest, AShutdownRacingHandlersAnswersExactlyWhatWasTakenOn) {
    constexpr std::size_t threads = 4;
    constexpr std::size_t perThread = 500;
    PendingAuthStore store;
    std::vector<std::deque<ESMessage>> batches;
    for (std::size_t t = 0; t < threads; ++t) batches.push_back(messages(perThread, "/thread" + std::to_string(t) + "/"));

    // Per message: 0 refused, 1 taken on and removed by its handler, 2 taken
    // on and still pending when the handler stopped.
    std::vector<std::vector<int>> outcome(threads, std::vector<int>(perThread, -1));
    std::atomic<bool> go{false};
    std::vector<std::thread> handlers;
    for (std::size_t t = 0; t < threads; ++t) {
        handlers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (std::size_t i = 0; i < perThread; ++i) {
                const ESMessage& message = batches[t][i];
                if (!store.registerMessage(message)) {
                    outcome[t][i] = 0;
                } else if (i % 2 == 0) {
                    store.remove(message);
                    outcome[t][i] = 1;
                } else {
                    outcome[t][i] = 2;
                }
            }
        });
    }
    std::mutex answeredMutex;
    std::map<std::string, int> answered;
    go.store(true);
    std::this_thread::yield();
    const std::size_t count = store.respondAllAndClear([&](const ESMessage& message) {
        std::lock_guard lock(answeredMutex);
        ++answered[pathOf(message)];
    });
    for (auto& thread : handlers) thread.join();

    std::size_t kept = 0;
    for (std::size_t t = 0; t < threads; ++t) {
        for (std::size_t i = 0; i < perThread; ++i) {
            const std::string path = pathOf(batches[t][i]);
            const int times = answered.contains(path) ? answered[path] : 0;
            SCOPED_TRACE(path);
            EXPECT_LE(times, 1);
            if (outcome[t][i] == 0) {
                EXPECT_EQ(times, 0);
            }
            if (times == 1) {
                EXPECT_NE(outcome[t][i], 0);
            }
            // Taken on before the shutdown and never removed: only the
            // shutdown can have answered it.
            if (outcome[t][i] == 2) {
                EXPECT_EQ(times, 1);
                ++kept;
            }
        }
    }
    EXPECT_EQ(count, answered.size());
    EXPECT_GE(count, kept);
    EXPECT_EQ(store.count(), 0u);
}

} // namespace
} // namespace pellmark
