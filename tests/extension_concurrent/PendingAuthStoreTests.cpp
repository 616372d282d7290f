// The store a shutdown or teardown answers from: every message taken on is
// answered exactly once, by the shutdown or by its handler, and nothing is
// taken on once a shutdown has emptied the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "extension/PendingAuthStore.hpp"
#include "platform/es/ESMessageBuilders.hpp"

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
