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

// Copies each character of the text into one byte, with no terminator; the tests use it to put
// JSON text on the wire.
Bytes jsonBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Answers the selectors it was told to; holds every other call unanswered.
// Keeps its connections, so a test can push to them or drop them.
class StandInDaemon {
public:
    // Only stores the loop and the socket path; nothing listens at the path until start() runs.
    StandInDaemon(EventLoop& loop, std::filesystem::path socketPath) : loop_(loop), socketPath_(std::move(socketPath)) {}
    // Stopping here makes a test that ends with the daemon still running close its listener and
    // every connection it kept.
    ~StandInDaemon() { stop(); }

    // Overwrites any earlier reply for the same selector. It takes effect for calls that arrive
    // from now on; calls already held stay held until answerHeld().
    void answer(std::string_view selector, IpcArguments reply) {
        std::lock_guard lock(state_->mutex);
        state_->answers[std::string(selector)] = std::move(reply);
    }

    // Calls of the selector are held from now on.
    void hold(std::string_view selector) {
        // Removing the stored reply is all it takes: Served::receive finds no answer for the
        // selector and queues the call's reply handle instead.
        std::lock_guard lock(state_->mutex);
        state_->answers.erase(std::string(selector));
    }

    // Answers every call held so far.
    void answerHeld(const IpcArguments& reply) {
        // The held list is swapped out under the lock and answered outside it, so sending never
        // runs with the state mutex taken. A call that arrives while these are being answered
        // lands in the fresh list and stays held.
        std::vector<IpcReply> held;
        {
            std::lock_guard lock(state_->mutex);
            held.swap(state_->held);
        }
        for (auto& call : held) call.send(reply);
    }

    // Can run again after stop(), because stop() drops the listener; each start makes a new
    // listener at the same socket path.
    void start() {
        listener_ = IpcListener::service(loop_, socketPath_, {});
        // The handler captures the shared state rather than this, so a connection that is still
        // being served after the daemon object goes away does not touch a destroyed object.
        listener_->setAcceptHandler([state = state_](const std::shared_ptr<IpcConnection>& connection) {
            connection->setPeerRequirement(std::make_shared<AdmitsAnyPeer>());
            connection->setExportedInterface(P::interface());
            // The stream protocol is set as the remote side so push() can call the client's
            // delegate methods on this connection.
            connection->setRemoteInterface(AppStreamProtocol::interface());
            connection->setExportedObject(std::make_shared<Served>(state));
            std::lock_guard lock(state->mutex);
            state->connections.push_back(connection);
            // Returning true accepts the connection; it has already been recorded, so a push()
            // from this point on reaches it.
            return true;
        });
        // Nothing is accepted until the listener is resumed.
        listener_->resume();
    }

    // The daemon goes away: its listener and every connection end.
    void stop() {
        // The listener ends first, so no new connection can be accepted and join the list while
        // the list is being swapped out.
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
        // The held replies are kept alive here instead of being answered or released; the next
        // stop() replaces them and the daemon's destruction releases them.
        io_drained_ = std::move(held);
    }

    // Tests poll this to know that their calls have reached the daemon before they act on them.
    std::size_t heldCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->held.size();
    }
    // The method is const, yet operator[] may insert, because state_ is a const pointer to a
    // non-const State; a selector that was never called reads as 0.
    std::size_t callCount(std::string_view selector) const {
        std::lock_guard lock(state_->mutex);
        return state_->counts[std::string(selector)];
    }

    // The connection list is copied under the lock and the pushes run outside it. Each kept
    // connection gets its own proxy, with remote errors ignored, and send runs once per
    // connection, so with two clients connected a push reaches both.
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
    // Shared between the daemon object and every Served instance; one mutex guards all four
    // members.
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
        // Every call is counted before the code decides whether to answer it, so held calls show
        // up in callCount too.
        void receive(IpcMessage message) override {
            std::lock_guard lock(state_->mutex);
            ++state_->counts[message.selector];
            const auto answer = state_->answers.find(message.selector);
            if (answer == state_->answers.end()) {
                // Keeps a copy of the reply handle so the call can be answered later by
                // answerHeld(), or left unanswered until stop(). The code assumes every call
                // carries a reply.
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
    // Holds the replies that were held when the daemon stopped (see stop()).
    std::vector<IpcReply> io_drained_;
};

// Starts the call with a completion that fulfils a shared promise. The shared ownership keeps the
// promise alive if the completion fires after a timeout has already thrown. Throws
// std::runtime_error when no completion arrives within testing::asyncWaitLimit.
template <class T>
AsyncResult<T> await(const std::function<void(DaemonCompletion<T>)>& start) {
    auto promise = std::make_shared<std::promise<AsyncResult<T>>>();
    auto future = promise->get_future();
    start([promise](AsyncResult<T> result) { promise->set_value(std::move(result)); });
    if (future.wait_for(testing::asyncWaitLimit) != std::future_status::ready) throw std::runtime_error("no completion");
    return future.get();
}

// Returns "(success)" when the result holds a value, the DaemonError's reason when it has one, and
// "" when it has none. Any other exception from value() propagates.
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
    // The connection reads time from the fixture's ManualClock, so its cooldown only moves when a
    // test calls clock.advance().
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

    // Blocks until the subscription's completion reports the daemon's answer.
    static AsyncResult<Nothing> subscribe(AppDaemonConnection& connection, const ActivityFilter& filter,
                                          const std::shared_ptr<ActivityStreamDelegate>& delegate) {
        return await<Nothing>([&](DaemonCompletion<Nothing> done) {
            connection.subscribeToActivity(filter, delegate, std::move(done));
        });
    }

    // The members are initialised in declaration order, so the folder exists before socketPath is
    // built from it. The daemon is declared last, so it is destroyed first and its stop() runs
    // while the io threads and queues are still alive.
    testing::TemporaryDirectory folder;
    const std::filesystem::path socketPath = std::filesystem::path(folder.path()) / "daemon.sock";
    testing::ManualClock clock;
    testing::IoThreads io;
    const std::unique_ptr<Executor> actor = io.loop().makeQueue();
    const std::unique_ptr<Executor> main = io.loop().makeQueue();
    StandInDaemon daemon{io.loop(), socketPath};
};

TEST_F(AppDaemonLinkTest, DaemonGoingAwayFailsWaitingCallsOnceAndTheNextRequestReconnects) {
    // Only the replies that are set before start are answered. The settings call used below has no
    // reply, so it is held.
    daemon.answer(P::pingSelector, argumentList(IpcArgument::text("PellmarkDaemon v1.0.0 - OK")));
    daemon.answer(P::getRulesSelector, argumentList(IpcArgument::data(jsonBytes("[]")), IpcArgument::absent()));
    daemon.start();
    const auto connection = makeConnection();
    EXPECT_EQ(ping(*connection).value(), "PellmarkDaemon v1.0.0 - OK");
    // The "[]" payload decodes to an empty rule list.
    EXPECT_TRUE(await<std::vector<Rule>>([&](auto done) { connection->getRules(done); }).value().empty());

    // None of the three getSettings calls can complete before the daemon stops, because the
    // settings selector has no answer.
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
    // Waiting until all three calls have reached the daemon ensures that each one fails as an
    // interruption of a live call, not as a call that was never sent.
    ASSERT_TRUE(testing::eventually([&] { return daemon.heldCount() == 3; }));
    daemon.stop();
    for (const auto& promise : waiting) {
        auto future = promise->get_future();
        ASSERT_EQ(future.wait_for(testing::asyncWaitLimit), std::future_status::ready);
        try {
            future.get().value();
            ADD_FAILURE() << "a waiting call succeeded";
        } catch (const DaemonError& error) {
            // Each waiting call fails with exactly the interruption's text as its reason.
            EXPECT_EQ(*error.reason(), IpcError::interrupted().what());
        }
    }
    daemon.start();
    // The same connection object reaches the restarted daemon without any call from the test
    // beyond the request itself.
    EXPECT_EQ(ping(*connection).value(), "PellmarkDaemon v1.0.0 - OK");
    // Three completions after the reconnect show that no waiting call was completed a second time
    // by the reconnect. A second set_value on one of these promises would have thrown.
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
    // The daemon is listening now, but the connection is inside its cooldown and refuses without
    // trying.
    EXPECT_EQ(reasonOf(ping(*connection)), "Failed to establish connection");
    // The clock has not moved since the invalidation, so the cooldown measured here is 2000 ms: at
    // 1900 ms the request is still refused, and at 1900 + 100 = 2000 ms it connects.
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
        // Each try pings again, and every ping must fail while the daemon is gone, until the
        // second invalidation has been counted.
        EXPECT_NE(reasonOf(ping(*connection)), "(success)");
        return invalidations.load() >= 2;
    }));
    daemon.start();
    auto reset = std::make_shared<std::promise<void>>();
    // The reset is asynchronous, so the ping waits for its completion; otherwise the ping could
    // still meet the cooldown.
    connection->resetForDaemonRecovery([reset] { reset->set_value(); });
    ASSERT_EQ(reset->get_future().wait_for(testing::asyncWaitLimit), std::future_status::ready);
    // The count is read after the reset has completed, so an invalidation fired by the reset
    // itself would already be included. The check after the ping then shows that the ping caused
    // no new invalidation, with the clock never advanced past the cooldown.
    const int before = invalidations.load();
    EXPECT_EQ(ping(*connection).value(), "PellmarkDaemon v1.0.0 - OK");
    EXPECT_EQ(invalidations.load(), before);
}

// Batches are delivered on another thread, so the collected target paths are guarded by the mutex;
// received() returns a copy.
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
    // Counts alerts across batches; it is atomic because it is read from the test thread while
    // batches arrive.
    void didReceiveAlertBatch(const std::vector<AlertDeliveryEvent>& alerts) override { count += alerts.size(); }
    std::atomic<std::size_t> count{0};
};

// Builds on the test data's event for index 0 and changes only the target path.
ActivityEvent eventAt(std::string target) {
    ActivityEvent made = testing::makeActivityEvent(0);
    made.targetPath = std::move(target);
    return made;
}

// The filter sets only a path prefix; the tests expect a delegate to receive the events whose
// target path starts with that prefix.
ActivityFilter underPrefix(std::string prefix) {
    ActivityFilter filter;
    filter.targetPathPrefix = std::move(prefix);
    return filter;
}

// Encodes the events as one JSON array, which is the form of the batch the stream protocol
// carries.
Bytes activityBytes(const std::vector<ActivityEvent>& events) { return jsonBytes(json::encode(events)); }

// A subscribe reply is a flag followed by an absent second argument; only the flag differs between
// accepting and refusing.
const IpcArguments subscribeAccepted = argumentList(IpcArgument::boolean(true), IpcArgument::absent());
const IpcArguments subscribeRefused = argumentList(IpcArgument::boolean(false), IpcArgument::absent());

// Two of these paths fall under the .ssh prefix and one under the .gnupg prefix, which the filter
// tests rely on.
const std::string sshKey = "/home/user/.ssh/id_ed25519";
const std::string sshConfig = "/home/user/.ssh/config";
const std::string keyring = "/home/user/.gnupg/pubring.kbx";
// What one delegate wants and another does not, in one batch.
const std::vector<ActivityEvent> mixedBatch{eventAt(sshKey), eventAt(keyring), eventAt(sshConfig)};

TEST_F(AppDaemonLinkTest, DelegatesReceiveOnlyWhatTheirFiltersLetThroughAndStreamsComeBackAfterARestart) {
    daemon.answer(P::subscribeToActivitySelector, subscribeAccepted);
    daemon.answer(P::subscribeToAlertsSelector, subscribeAccepted);
    daemon.start();
    const auto connection = makeConnection();
    const auto ssh = std::make_shared<CollectingActivityDelegate>();
    const auto gnupg = std::make_shared<CollectingActivityDelegate>();
    const auto alerts = std::make_shared<CollectingAlertDelegate>();
    const ActivityFilter sshFilter = underPrefix("/home/user/.ssh/");
    const ActivityFilter gnupgFilter = underPrefix("/home/user/.gnupg/");
    ASSERT_TRUE(subscribe(*connection, sshFilter, ssh).hasValue());
    ASSERT_TRUE(subscribe(*connection, gnupgFilter, gnupg).hasValue());
    // The second filter widened the subscription.
    EXPECT_EQ(daemon.callCount(P::subscribeToActivitySelector), 2u);
    connection->addAlertDelegate(alerts);
    // Adding an alert delegate subscribes to alerts in the background, so the test polls for the
    // daemon's call.
    ASSERT_TRUE(testing::eventually([&] { return daemon.callCount(P::subscribeToAlertsSelector) == 1; }));

    daemon.push([&](AppStreamProtocol& app) {
        app.didReceiveActivityBatch(activityBytes(mixedBatch));
        app.didReceiveAlertBatch(jsonBytes(json::encode(std::vector<AlertDeliveryEvent>{
            {UUID::random(), UUID::random(), UUID::random(), Date::fromReference(1), 1}})));
    });
    ASSERT_TRUE(testing::eventually([&] { return ssh->received().size() == 2 && alerts->count == 1; }));
    ASSERT_TRUE(testing::eventually([&] { return gnupg->received().size() == 1; }));
    // The ssh delegate gets its two events in the batch's order, with the keyring event left out
    // between them.
    EXPECT_EQ(ssh->received(), (std::vector<std::string>{sshKey, sshConfig}));
    EXPECT_EQ(gnupg->received(), std::vector<std::string>{keyring});

    // The daemon restarts: once the cooldown has passed both streams are
    // subscribed again without anyone asking.
    daemon.stop();
    ASSERT_TRUE(testing::eventually([&] { return daemon.callCount(P::subscribeToActivitySelector) >= 2; }));
    std::this_thread::sleep_for(200ms);
    daemon.start();
    // 2 s is the cooldown measured in the cooldown test. Advancing by that much lets the client
    // reconnect and subscribe again to both streams with no subscribe call made by the test.
    clock.advance(2s);
    ASSERT_TRUE(testing::eventually([&] {
        return daemon.callCount(P::subscribeToActivitySelector) >= 3 && daemon.callCount(P::subscribeToAlertsSelector) >= 2;
    }));
    // The push is repeated on each poll until one lands, because the resubscribed stream may not
    // be ready when the first push goes out.
    ASSERT_TRUE(testing::eventually([&] {
        daemon.push([&](AppStreamProtocol& app) {
            app.didReceiveActivityBatch(activityBytes({eventAt("/home/user/.ssh/known_hosts")}));
        });
        std::this_thread::sleep_for(50ms);
        return ssh->received().size() >= 3;
    }));
    // The known_hosts event is outside the .gnupg prefix, so the gnupg delegate still has only the
    // keyring event from before the restart.
    EXPECT_EQ(gnupg->received().size(), 1u);
}

// The daemon switches to the wider filter before its reply arrives, and
// pushes travel apart from replies: a batch sent in between must still
// reach the first delegate narrowed to its own filter.
TEST_F(AppDaemonLinkTest, WideningSubscriptionNeverHandsADelegateWhatItsFilterExcludes) {
    daemon.answer(P::subscribeToActivitySelector, subscribeAccepted);
    daemon.start();
    const auto connection = makeConnection();
    const auto ssh = std::make_shared<CollectingActivityDelegate>();
    const auto gnupg = std::make_shared<CollectingActivityDelegate>();
    ASSERT_TRUE(subscribe(*connection, underPrefix("/home/user/.ssh/"), ssh).hasValue());

    // The first subscription was answered; from here the widening call stays unanswered, which
    // leaves the client waiting for its reply.
    daemon.hold(P::subscribeToActivitySelector);
    auto widened = std::make_shared<std::promise<AsyncResult<Nothing>>>();
    connection->subscribeToActivity(underPrefix("/home/user/.gnupg/"), gnupg,
                                    [widened](AsyncResult<Nothing> result) { widened->set_value(std::move(result)); });
    // The widening call has reached the daemon, so the batch pushed next arrives while its reply
    // is still outstanding.
    ASSERT_TRUE(testing::eventually([&] { return daemon.heldCount() == 1; }));
    const auto push = [&] {
        daemon.push([](AppStreamProtocol& app) { app.didReceiveActivityBatch(activityBytes(mixedBatch)); });
    };
    push();
    // Both hear of a batch in the same step, so the second one's share marks
    // the first one's as delivered.
    ASSERT_TRUE(testing::eventually([&] { return gnupg->received().size() == 1; }));
    // Even with the wider subscription pending, the ssh delegate got only its own two events, not
    // the keyring event.
    EXPECT_EQ(ssh->received(), (std::vector<std::string>{sshKey, sshConfig}));

    // Answering the held call completes the widening subscribe; the second push then goes to a
    // fully widened subscription.
    daemon.answerHeld(subscribeAccepted);
    auto answer = widened->get_future();
    ASSERT_EQ(answer.wait_for(testing::asyncWaitLimit), std::future_status::ready);
    ASSERT_TRUE(answer.get().hasValue());
    push();
    ASSERT_TRUE(testing::eventually([&] { return gnupg->received().size() == 2; }));
    // After the second push the ssh delegate holds both batches' matches in order, four paths in
    // all, and still no keyring event.
    EXPECT_EQ(ssh->received(), (std::vector<std::string>{sshKey, sshConfig, sshKey, sshConfig}));
}

// A subscription the daemon refuses takes out only the delegate it brought;
// one registered before keeps receiving the stream.
TEST_F(AppDaemonLinkTest, FailedSubscriptionKeepsADelegateThatRegisteredBefore) {
    using Delegate = std::shared_ptr<CollectingActivityDelegate>;
    // A test case names its scenario, the steps that end in a refused subscription, and what the
    // earlier delegate must then receive from one mixed batch.
    struct Case {
        const char* name;
        // Registers `earlier`, then makes the subscription the daemon refuses.
        std::function<AsyncResult<Nothing>(AppDaemonConnection&, Delegate earlier, Delegate later)> refused;
        std::vector<std::string> earlierReceives;
    };
    // In the first case the delegate was added without a filter, so it keeps receiving the whole
    // batch in order. In the second case it keeps only what its accepted ssh filter lets through.
    const std::vector<Case> cases{
        {"added, then its own subscription refused",
         [](AppDaemonConnection& connection, Delegate earlier, Delegate) {
             connection.addDelegate(earlier);
             return subscribe(connection, underPrefix("/home/user/.ssh/"), earlier);
         },
         {sshKey, keyring, sshConfig}},
        {"subscribed, then another delegate's wider subscription refused",
         [this](AppDaemonConnection& connection, Delegate earlier, Delegate later) {
             daemon.answer(P::subscribeToActivitySelector, subscribeAccepted);
             EXPECT_TRUE(subscribe(connection, underPrefix("/home/user/.ssh/"), earlier).hasValue());
             daemon.answer(P::subscribeToActivitySelector, subscribeRefused);
             return subscribe(connection, underPrefix("/home/user/.gnupg/"), later);
         },
         {sshKey, sshConfig}},
    };
    daemon.start();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from a refusing daemon; the second case switches to accepting for its
        // first subscribe and back to refusing before the second.
        daemon.answer(P::subscribeToActivitySelector, subscribeRefused);
        // Each case makes a fresh connection and fresh delegates. The daemon keeps the earlier
        // case's connection, so a push goes there as well, but the delegates checked here are new.
        const auto connection = makeConnection();
        const auto earlier = std::make_shared<CollectingActivityDelegate>();
        const auto later = std::make_shared<CollectingActivityDelegate>();
        EXPECT_FALSE(test.refused(*connection, earlier, later).hasValue());
        daemon.push([](AppStreamProtocol& app) { app.didReceiveActivityBatch(activityBytes(mixedBatch)); });
        ASSERT_TRUE(testing::eventually([&] { return !earlier->received().empty(); }));
        EXPECT_EQ(earlier->received(), test.earlierReceives);
        // The delegate that brought the refused subscription never receives anything.
        EXPECT_TRUE(later->received().empty());
    }
}

TEST_F(AppDaemonLinkTest, BackToBackPushesReachDelegatesInArrivalOrder) {
    daemon.answer(P::subscribeToActivitySelector, subscribeAccepted);
    daemon.start();
    const auto connection = makeConnection();
    const auto delegate = std::make_shared<CollectingActivityDelegate>();
    // An empty filter lets every event through, so only delivery order is under test here.
    ASSERT_TRUE(subscribe(*connection, ActivityFilter{}, delegate).hasValue());
    std::vector<std::string> sent;
    for (int i = 0; i < 40; ++i) sent.push_back("/home/user/.ssh/key-" + std::to_string(i));
    // All 40 one-event batches go out back to back within a single push, each as a separate call.
    daemon.push([&](AppStreamProtocol& app) {
        for (const auto& target : sent) app.didReceiveActivityBatch(activityBytes({eventAt(target)}));
    });
    ASSERT_TRUE(testing::eventually([&] { return delegate->received().size() == sent.size(); }));
    // Equality with the sent list checks the order as well as the count.
    EXPECT_EQ(delegate->received(), sent);
}

} // namespace
} // namespace pellmark
