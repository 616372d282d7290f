// The daemon client over the real socket, against a small stand-in daemon
// served in the test: round trips, the daemon going away and coming back,
// the invalidation cooldown and the recovery reset, and the live streams.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "foundation/coding/JsonCoding.hpp"
#include "foundation/concurrency/ContinuousSleeper.hpp"
#include "platform/ipc/IpcListener.hpp"
#include "xpc/AppDaemonProtocol.hpp"
#include "xpc/AppStreamProtocol.hpp"
#include "xpc/AppStreamProxyAdapter.hpp"
#include "xpc/ErrorObjectArgument.hpp"
#include "xpc/app/AppDaemonConnection.hpp"
#include "support/AsyncTestSupport.hpp"
#include "support/TemporaryDirectory.hpp"
#include "xpc_link/LinkTestData.hpp"

namespace pellmark {
namespace {

using namespace std::chrono_literals;
using P = AppDaemonProtocol;

class AdmitsAnyPeer final : public PeerRequirement {
public:
    bool isSatisfiedBy(const PeerIdentity&, int) const override { return true; }
    std::string description() const override { return "any peer"; }
};

Bytes jsonBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Answers the selectors it was told to; holds every other call unanswered.
// Keeps its connections, so a test can push to them or drop them.
class StandInDaemon {
public:
    StandInDaemon(EventLoop& loop, std::filesystem::path socketPath) : loop_(loop), socketPath_(std::move(socketPath)) {}
    ~StandInDaemon() { stop(); }

    void answer(std::string_view selector, IpcArguments reply) {
        std::lock_guard lock(state_->mutex);
        state_->answers[std::string(selector)] = std::move(reply);
    }

    void start() {
        listener_ = IpcListener::service(loop_, socketPath_, {});
        listener_->setAcceptHandler([state = state_](const std::shared_ptr<IpcConnection>& connection) {
            connection->setPeerRequirement(std::make_shared<AdmitsAnyPeer>());
            connection->setExportedInterface(P::interface());
            connection->setRemoteInterface(AppStreamProtocol::interface());
            connection->setExportedObject(std::make_shared<Served>(state));
            std::lock_guard lock(state->mutex);
            state->connections.push_back(connection);
            return true;
        });
        listener_->resume();
    }

    // The daemon goes away: its listener and every connection end.
    void stop() {
        if (listener_) listener_->invalidate();
        listener_.reset();
        std::vector<std::shared_ptr<IpcConnection>> connections;
        std::vector<IpcReply> held;
        {
            std::lock_guard lock(state_->mutex);
            connections.swap(state_->connections);
            held.swap(state_->held);
        }
        // Gone without answering: the connections close before the held
        // replies could say "no reply".
        for (const auto& connection : connections) connection->invalidate();
        io_drained_ = std::move(held);
    }

    std::size_t heldCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->held.size();
    }
    std::size_t callCount(std::string_view selector) const {
        std::lock_guard lock(state_->mutex);
        return state_->counts[std::string(selector)];
    }

    void push(const std::function<void(AppStreamProtocol&)>& send) {
        std::vector<std::shared_ptr<IpcConnection>> connections;
        {
            std::lock_guard lock(state_->mutex);
            connections = state_->connections;
        }
        for (const auto& connection : connections) {
            AppStreamProxyAdapter proxy(connection->remoteProxy([](const IpcError&) {}));
            send(proxy);
        }
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::map<std::string, IpcArguments> answers;
        std::vector<std::shared_ptr<IpcConnection>> connections;
        std::vector<IpcReply> held;
        std::map<std::string, std::size_t> counts;
    };
    class Served final : public ExportedObject {
    public:
        explicit Served(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void receive(IpcMessage message) override {
            std::lock_guard lock(state_->mutex);
            ++state_->counts[message.selector];
            const auto answer = state_->answers.find(message.selector);
            if (answer == state_->answers.end()) {
                state_->held.push_back(*message.reply);
                return;
            }
            message.reply->send(answer->second);
        }

    private:
        std::shared_ptr<State> state_;
    };

    EventLoop& loop_;
    const std::filesystem::path socketPath_;
    const std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_ptr<IpcListener> listener_;
    std::vector<IpcReply> io_drained_;
};

template <class T>
AsyncResult<T> await(const std::function<void(DaemonCompletion<T>)>& start) {
    auto promise = std::make_shared<std::promise<AsyncResult<T>>>();
    auto future = promise->get_future();
    start([promise](AsyncResult<T> result) { promise->set_value(std::move(result)); });
    if (future.wait_for(testing::asyncWaitLimit) != std::future_status::ready) throw std::runtime_error("no completion");
    return future.get();
}

std::string reasonOf(const AsyncResult<std::string>& result) {
    try {
        result.value();
    } catch (const DaemonError& error) {
        return error.reason() ? *error.reason() : "";
    }
    return "(success)";
}

class AppDaemonLinkTest : public ::testing::Test {
protected:
    std::shared_ptr<AppDaemonConnection> makeConnection() {
        AppDaemonConnectionOptions options;
        options.loop = &io.loop();
        options.socketPath = socketPath;
        options.daemonRequirement = std::make_shared<AdmitsAnyPeer>();
        options.clock = clock.function();
        return AppDaemonConnection::create(*actor, *main, nullptr, StreamingConfiguration::production, 5s,
                                           std::make_shared<ContinuousSleeper>(*actor), options);
    }

    AsyncResult<std::string> ping(AppDaemonConnection& connection) {
        return await<std::string>([&](DaemonCompletion<std::string> done) { connection.ping(std::move(done)); });
    }

    testing::TemporaryDirectory folder;
    const std::filesystem::path socketPath = std::filesystem::path(folder.path()) / "daemon.sock";
    testing::ManualClock clock;
    testing::IoThreads io;
    const std::unique_ptr<Executor> actor = io.loop().makeQueue();
    const std::unique_ptr<Executor> main = io.loop().makeQueue();
    StandInDaemon daemon{io.loop(), socketPath};
};

TEST_F(AppDaemonLinkTest, DaemonGoingAwayFailsWaitingCallsOnceAndTheNextRequestReconnects) {
    daemon.answer(P::pingSelector, argumentList(IpcArgument::text("PellmarkDaemon v1.0.0 - OK")));
    daemon.answer(P::getRulesSelector, argumentList(IpcArgument::data(jsonBytes("[]")), IpcArgument::absent()));
    daemon.start();
    const auto connection = makeConnection();
    EXPECT_EQ(ping(*connection).value(), "PellmarkDaemon v1.0.0 - OK");
    EXPECT_TRUE(await<std::vector<Rule>>([&](auto done) { connection->getRules(done); }).value().empty());

    std::vector<std::shared_ptr<std::promise<AsyncResult<AppSettings>>>> waiting;
    std::atomic<int> completions{0};
    for (int i = 0; i < 3; ++i) {
        auto promise = std::make_shared<std::promise<AsyncResult<AppSettings>>>();
        waiting.push_back(promise);
        connection->getSettings([promise, &completions](AsyncResult<AppSettings> result) {
            ++completions;
            promise->set_value(std::move(result));
        });
    }
    ASSERT_TRUE(testing::eventually([&] { return daemon.heldCount() == 3; }));
    daemon.stop();
    for (const auto& promise : waiting) {
        auto future = promise->get_future();
        ASSERT_EQ(future.wait_for(testing::asyncWaitLimit), std::future_status::ready);
        try {
            future.get().value();
            ADD_FAILURE() << "a waiting call succeeded";
        } catch (const DaemonError& error) {
            EXPECT_EQ(*error.reason(), IpcError::interrupted().what());
        }
    }
    daemon.start();
    EXPECT_EQ(ping(*connection).value(), "PellmarkDaemon v1.0.0 - OK");
    EXPECT_EQ(completions.load(), 3);
}

TEST_F(AppDaemonLinkTest, InvalidatedConnectionCoolsDownAndAResetSkipsTheCooldown) {
    daemon.answer(P::pingSelector, argumentList(IpcArgument::text("PellmarkDaemon v1.0.0 - OK")));
    const auto connection = makeConnection();
    std::atomic<int> invalidations{0};
    auto subscription = connection->connectionInvalidatedPublisher().subscribe([&](const Nothing&) { ++invalidations; });

    // Nobody listens: the connection cannot be made and is invalidated.
    EXPECT_NE(reasonOf(ping(*connection)), "(success)");
    ASSERT_TRUE(testing::eventually([&] { return invalidations.load() == 1; }));
    daemon.start();
    EXPECT_EQ(reasonOf(ping(*connection)), "Failed to establish connection");
    clock.advance(1900ms);
    EXPECT_EQ(reasonOf(ping(*connection)), "Failed to establish connection");
    clock.advance(100ms);
    EXPECT_EQ(ping(*connection).value(), "PellmarkDaemon v1.0.0 - OK");

    // Invalidated again, then reset: the next request connects at once and
    // the reset itself fires nothing.
    daemon.stop();
    // The first request after the loss may still meet the old socket (an
    // interruption); one that has to connect meets nobody.
    ASSERT_TRUE(testing::eventually([&] {
        EXPECT_NE(reasonOf(ping(*connection)), "(success)");
        return invalidations.load() >= 2;
    }));
    daemon.start();
    auto reset = std::make_shared<std::promise<void>>();
    connection->resetForDaemonRecovery([reset] { reset->set_value(); });
    ASSERT_EQ(reset->get_future().wait_for(testing::asyncWaitLimit), std::future_status::ready);
    const int before = invalidations.load();
    EXPECT_EQ(ping(*connection).value(), "PellmarkDaemon v1.0.0 - OK");
    EXPECT_EQ(invalidations.load(), before);
}

class CollectingActivityDelegate final : public ActivityStreamDelegate {
public:
    void didReceiveActivityBatch(const std::vector<ActivityEvent>& events) override {
        std::lock_guard lock(mutex);
        for (const auto& event : events) targets.push_back(event.targetPath);
    }
    void didReceivePatternBatch(const std::vector<AccessPattern>&) override {}
    void streamPaused(const std::string&) override {}
    void streamResumed() override {}
    std::vector<std::string> received() {
        std::lock_guard lock(mutex);
        return targets;
    }
    std::mutex mutex;
    std::vector<std::string> targets;
};

class CollectingAlertDelegate final : public AlertStreamDelegate {
public:
    void didReceiveAlertBatch(const std::vector<AlertDeliveryEvent>& alerts) override { count += alerts.size(); }
    std::atomic<std::size_t> count{0};
};

TEST_F(AppDaemonLinkTest, DelegatesReceiveOnlyWhatTheirFiltersLetThroughAndStreamsComeBackAfterARestart) {
    daemon.answer(P::subscribeToActivitySelector, argumentList(IpcArgument::boolean(true), IpcArgument::absent()));
    daemon.answer(P::subscribeToAlertsSelector, argumentList(IpcArgument::boolean(true), IpcArgument::absent()));
    daemon.start();
    const auto connection = makeConnection();
    const auto ssh = std::make_shared<CollectingActivityDelegate>();
    const auto gnupg = std::make_shared<CollectingActivityDelegate>();
    const auto alerts = std::make_shared<CollectingAlertDelegate>();
    ActivityFilter sshFilter;
    sshFilter.targetPathPrefix = "/home/user/.ssh/";
    ActivityFilter gnupgFilter;
    gnupgFilter.targetPathPrefix = "/home/user/.gnupg/";
    ASSERT_TRUE(await<Nothing>([&](auto done) { connection->subscribeToActivity(sshFilter, ssh, done); }).hasValue());
    ASSERT_TRUE(
        await<Nothing>([&](auto done) { connection->subscribeToActivity(gnupgFilter, gnupg, done); }).hasValue());
    // The second filter widened the subscription.
    EXPECT_EQ(daemon.callCount(P::subscribeToActivitySelector), 2u);
    connection->addAlertDelegate(alerts);
    ASSERT_TRUE(testing::eventually([&] { return daemon.callCount(P::subscribeToAlertsSelector) == 1; }));

    auto event = [](std::string target) {
        ActivityEvent made = testing::makeActivityEvent(0);
        made.targetPath = std::move(target);
        return made;
    };
    const std::vector<ActivityEvent> batch{event("/home/user/.ssh/id_ed25519"), event("/home/user/.gnupg/pubring.kbx"),
                                           event("/home/user/.ssh/config")};
    daemon.push([&](AppStreamProtocol& app) {
        app.didReceiveActivityBatch(jsonBytes(json::encode(batch)));
        app.didReceiveAlertBatch(jsonBytes(json::encode(std::vector<AlertDeliveryEvent>{
            {UUID::random(), UUID::random(), UUID::random(), Date::fromReference(1), 1}})));
    });
    ASSERT_TRUE(testing::eventually([&] { return ssh->received().size() == 2 && alerts->count == 1; }));
    ASSERT_TRUE(testing::eventually([&] { return gnupg->received().size() == 1; }));
    EXPECT_EQ(ssh->received(), (std::vector<std::string>{"/home/user/.ssh/id_ed25519", "/home/user/.ssh/config"}));
    EXPECT_EQ(gnupg->received(), (std::vector<std::string>{"/home/user/.gnupg/pubring.kbx"}));

    // The daemon restarts: once the cooldown has passed both streams are
    // subscribed again without anyone asking.
    daemon.stop();
    ASSERT_TRUE(testing::eventually([&] { return daemon.callCount(P::subscribeToActivitySelector) >= 2; }));
    std::this_thread::sleep_for(200ms);
    daemon.start();
    clock.advance(2s);
    ASSERT_TRUE(testing::eventually([&] {
        return daemon.callCount(P::subscribeToActivitySelector) >= 3 && daemon.callCount(P::subscribeToAlertsSelector) >= 2;
    }));
    ASSERT_TRUE(testing::eventually([&] {
        daemon.push([&](AppStreamProtocol& app) {
            app.didReceiveActivityBatch(jsonBytes(json::encode(std::vector<ActivityEvent>{event("/home/user/.ssh/known_hosts")})));
        });
        std::this_thread::sleep_for(50ms);
        return ssh->received().size() >= 3;
    }));
    EXPECT_EQ(gnupg->received().size(), 1u);
}

} // namespace
} // namespace pellmark
