// The request service with its requests really beside each other, as in the
// daemon: each request a task on a queue of its own on a loop served by
// several threads, subscriptions racing the connection's teardown, rule
// adds racing each other, and the rule push answering from its own queue.
// Every request is answered exactly once and no subscription outlives the
// teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "daemon/AppDaemonHandler.hpp"
#include "daemon/ProfileTestSupport.hpp"
#include "daemon/RequestArguments.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/ipc/IpcConnection.hpp"
#include "support/AsyncTestSupport.hpp"

using namespace pellmark;
using namespace std::chrono_literals;

namespace {

// Keeps the IDs it has handed out in a set under a mutex, so activeCount is the number of
// subscriptions made and not yet unsubscribed; the filter and proxy are ignored, and pause and
// resume do nothing.
class LockedActivityStream final : public ActivitySubscriptions {
public:
    // The random ID is made outside the lock; only the set is touched under it.
    UUID subscribe(ActivityFilter, RemoteProxy) override {
        const UUID id = UUID::random();
        std::lock_guard lock(mutex_);
        active_.insert(id);
        return id;
    }
    // Erasing an ID that is not in the set leaves the set unchanged, so a second unsubscribe of
    // the same ID has no effect.
    void unsubscribe(const UUID& id) override {
        std::lock_guard lock(mutex_);
        active_.erase(id);
    }
    void pause(const UUID&) override {}
    void resume(const UUID&) override {}
    // The mutex is mutable so that this const reader can lock it too.
    std::size_t activeCount() const {
        std::lock_guard lock(mutex_);
        return active_.size();
    }

private:
    mutable std::mutex mutex_;
    std::set<UUID> active_;
};

class AppDaemonHandlerConcurrencyTest : public ::testing::Test {
protected:
    // Four threads serve the loop, so requests started on their own queues can really run side by
    // side.
    AppDaemonHandlerConcurrencyTest() {
        loop.start(4);
        AppDaemonHandler::Dependencies dependencies;
        dependencies.repos = repos;
        dependencies.statsBatcher = std::make_shared<StatsBatcher>();
        dependencies.activityStream = activityStream;
        // Each rule push is counted, and its completion runs on pushQueue rather than on the
        // request's queue; the add test waits until the count equals the number of adds.
        dependencies.onRulesChanged = [this](AppDaemonHandler::Task done) {
            pushes.fetch_add(1);
            pushQueue->post(std::move(done));
        };
        // The lambda holds its own shared_ptr to the new queue, which keeps the queue alive after
        // startTask returns and until the posted closure is gone.
        dependencies.startTask = [this](AppDaemonHandler::Task task) {
            std::shared_ptr<Executor> queue = loop.makeQueue();
            queue->post([queue, task = std::move(task)] { task(); });
        };
        handler = AppDaemonHandler::create(std::move(dependencies), "/home/alice");
    }
    // The handler goes first, then the loop is stopped and joined, all before any member is
    // destroyed.
    ~AppDaemonHandlerConcurrencyTest() override {
        handler.reset();
        loop.stop();
        loop.join();
    }

    testsupport::ProfileWorld world;
    // Built from world's members, which exist already because world is declared first.
    Repositories repos = Repositories::over(world.database.manager, world.validator, world.bundles);
    std::shared_ptr<LockedActivityStream> activityStream = std::make_shared<LockedActivityStream>();
    EventLoop loop;
    std::unique_ptr<Executor> pushQueue = loop.makeQueue();
    std::atomic<int> pushes{0};
    std::shared_ptr<AppDaemonHandler> handler;
};

TEST_F(AppDaemonHandlerConcurrencyTest, SubscriptionsRacingTeardownsLeaveNoneBehind) {
    // Only a source of remote proxies: its errors are dropped by the empty handler below.
    const auto connection = IpcConnection::toService(loop, "/nonexistent/socket");
    constexpr int rounds = 50;
    std::atomic<int> answers{0};
    for (int round = 0; round < rounds; ++round) {
        handler->setAppStreamProxy(connection->remoteProxy([](const IpcError&) {}));
        // The latch lets both threads go at once, so the three subscribe requests race the clear.
        std::latch start(2);
        std::thread subscriber([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 3; ++i) {
                // Every answer counts, success or not: this round checks that each request is
                // answered, not that it succeeds.
                handler->subscribeToActivity(encodeReply(ActivityFilter{}),
                                             [&](bool, std::optional<DaemonError>) { answers.fetch_add(1); });
            }
        });
        std::thread teardown([&] {
            start.arrive_and_wait();
            handler->clearAppStreamProxy();
        });
        subscriber.join();
        teardown.join();
        // The count adds up over rounds: round 0 waits for 3, round 49 for 150.
        ASSERT_TRUE(pellmark::testing::eventually([&] { return answers.load() == (round + 1) * 3; }, 10s, 1ms));
        // This clear runs after every request of the round has been answered, so the checks below
        // see the state after both clears.
        handler->clearAppStreamProxy();
        EXPECT_EQ(activityStream->activeCount(), 0u);
        EXPECT_FALSE(handler->activitySubscriberID());
    }
    connection->invalidate();
}

TEST_F(AppDaemonHandlerConcurrencyTest, ConcurrentAddsAreEachAnsweredOnceAndStored) {
    constexpr int threads = 4;
    constexpr int perThread = 10;
    std::mutex mutex;
    std::map<UUID, int> replies;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Thread and index go into the glob, so each of the 40 rules has its own ID and
                // target.
                Rule rule = PathRule{.id = UUID::random(),
                                     .targetPattern = PathPattern::glob("/home/alice/t" + std::to_string(t) + "/" +
                                                                        std::to_string(i)),
                                     .action = Decision::deny(),
                                     .identityValue = "*",
                                     .createdAt = Date::now(),
                                     .updatedAt = Date::now()}
                                .toRule();
                rule.matchTeamId = "TEAM" + std::to_string(t);
                // A reply with data and no error adds 1, any other reply adds 100, so a rule ends
                // at 1 only if it was answered once and well: two good replies give 2, one failed
                // reply gives 100.
                handler->addRule(encodeReply(rule), [&, id = rule.id](std::optional<Bytes> data,
                                                                      std::optional<DaemonError> error) {
                    std::lock_guard lock(mutex);
                    replies[id] += data && !error ? 1 : 100;
                });
            }
        });
    }
    for (auto& sender : senders) sender.join();
    // 40 distinct IDs must have replies, polled every 5 ms for up to 30 s.
    ASSERT_TRUE(pellmark::testing::eventually(
        [&] {
            std::lock_guard lock(mutex);
            return replies.size() == threads * perThread;
        },
        30s, 5ms));
    // Pushes answer from their own queue after the replies: let them end.
    ASSERT_TRUE(pellmark::testing::eventually([&] { return pushes.load() == threads * perThread; }, 30s, 5ms));
    // Held while reading, so no late reply changes the map during the loop.
    std::lock_guard lock(mutex);
    for (const auto& [id, count] : replies) EXPECT_EQ(count, 1) << id.uuidString();
    std::size_t stored = 0;
    // The rules were built with "*" as identityValue and their team ID set separately, yet the
    // test expects each stored one to begin with "TEAM"; rules not added here are not counted.
    for (const auto& rule : repos.pathRules->fetchAll()) stored += rule.identityValue.starts_with("TEAM") ? 1 : 0;
    EXPECT_EQ(stored, static_cast<std::size_t>(threads * perThread));
}

} // namespace
