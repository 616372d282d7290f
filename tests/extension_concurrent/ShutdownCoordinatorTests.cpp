// The orderly shutdown: SIGTERM or the "shutdown" notification answers
// every pending message with allow, unsubscribes, deletes the client and
// exits with status 0, once however many triggers arrive. The system-level
// steps are recorded by a fake; the real ones are checked on the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/dispatch/SignalWatch.hpp"
#include "extension/ExtensionTestSupport.hpp"
#include "extension/PendingAuthStore.hpp"
#include "extension/ShutdownActions.hpp"
#include "extension/ShutdownCoordinator.hpp"
#include "platform/log/Logger.hpp"
#include "platform/notify/FakeNotificationCenter.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

namespace pellmark {
namespace {

using testing::IoThreads;

class RecordingActions final : public ShutdownActions {
public:
    void respondToMessage(const ESMessage& message) override {
        const ESFile& file = message.open() ? message.open()->file : message.unlink()->target;
        add("respond " + file.path.value_or(""));
    }
    void unsubscribeAll() override { add("unsubscribe"); }
    void deleteClient() override { add("delete"); }
    void exitProcess(std::int32_t code) override { add("exit " + std::to_string(code)); }

    std::vector<std::string> journal() const {
        std::lock_guard lock(mutex_);
        return journal_;
    }

private:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        journal_.push_back(std::move(entry));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> journal_; // guarded by mutex_
};

// Keeps SIGTERM from ending the test while no coordinator watches it, and
// tells when a raised signal has been taken by the loop's threads.
class SignalGuard {
public:
    explicit SignalGuard(EventLoop& loop)
        : watch_(watchSignal(loop, SIGTERM, [taken = taken_] { std::call_once(taken->once, [&] { taken->promise.set_value(); }); })) {}
    bool waitUntilTaken() {
        return taken_->promise.get_future().wait_for(testing::asyncWaitLimit) == std::future_status::ready;
    }

private:
    struct Taken {
        std::promise<void> promise;
        std::once_flag once;
    };
    const std::shared_ptr<Taken> taken_ = std::make_shared<Taken>();
    SignalWatch watch_;
};

class ShutdownCoordinatorTest : public ::testing::Test {
protected:
    ~ShutdownCoordinatorTest() override {
        coordinator.reset();
        io.stop();
    }

    void installTriggers() {
        coordinator->installSignalHandler(io.loop(), mainQueue);
        coordinator->installDarwinNotificationHandler(notifications, io.queue(), mainQueue);
    }
    // Fires one trigger and waits until its work reached the main queue.
    void fire(const std::string& trigger) {
        const std::size_t before = mainQueue.readyCount();
        if (trigger == "SIGTERM") {
            ASSERT_EQ(std::raise(SIGTERM), 0);
        } else {
            notifications.post(ShutdownCoordinator::shutdownNotification);
        }
        ASSERT_TRUE(testing::eventually([&] { return mainQueue.readyCount() > before; }));
    }
    std::vector<std::string> shutdownLog() const { return capture.messages("shutdown"); }

    IoThreads io{1};
    ManualExecutor mainQueue;
    FakeNotificationCenter notifications;
    log::LogCapture capture;
    std::shared_ptr<PendingAuthStore> store = std::make_shared<PendingAuthStore>();
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    std::shared_ptr<ShutdownCoordinator> coordinator =
        std::make_shared<ShutdownCoordinator>(store, actions, log::logger("shutdown"));
};

TEST_F(ShutdownCoordinatorTest, AnswersWhatIsPendingThenUnsubscribesDeletesAndExitsOnce) {
    const ESMessage open = makeOpenMessage(makeProcess(), "/data/a");
    const ESMessage unlink = makeUnlinkMessage(makeProcess(), "/data/b");
    ASSERT_TRUE(store->registerMessage(open));
    ASSERT_TRUE(store->registerMessage(unlink));
    EXPECT_FALSE(coordinator->hasShutdown());

    coordinator->performShutdown("SIGTERM");

    auto journal = actions->journal();
    ASSERT_EQ(journal.size(), 5u);
    std::sort(journal.begin(), journal.begin() + 2); // the pending ones in no particular order
    EXPECT_EQ(journal, (std::vector<std::string>{"respond /data/a", "respond /data/b", "unsubscribe", "delete",
                                                 "exit 0"}));
    EXPECT_EQ(shutdownLog(), (std::vector<std::string>{"Shutdown initiated: SIGTERM",
                                                        "Responded ALLOW to 2 pending AUTH events",
                                                        "ES client cleaned up, exiting"}));
    EXPECT_TRUE(coordinator->hasShutdown());
    // Handlers answering later fail open instead.
    EXPECT_FALSE(store->registerMessage(makeOpenMessage(makeProcess(), "/data/c")));

    capture.clear();
    coordinator->performShutdown("Darwin notification");
    EXPECT_EQ(actions->journal().size(), 5u);
    EXPECT_EQ(shutdownLog(), (std::vector<std::string>{"Shutdown already in progress, ignoring: Darwin notification"}));
}

TEST_F(ShutdownCoordinatorTest, AnyTwoTriggersMakeOneShutdown) {
    const struct {
        const char* first;
        const char* second;
        const char* firstReason;
        const char* secondReason;
    } cases[] = {
        {"SIGTERM", "notification", "SIGTERM", "Darwin notification"},
        {"notification", "SIGTERM", "Darwin notification", "SIGTERM"},
        {"SIGTERM", "SIGTERM", "SIGTERM", "SIGTERM"}, // the watch re-arms after each signal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        store = std::make_shared<PendingAuthStore>();
        actions = std::make_shared<RecordingActions>();
        coordinator = std::make_shared<ShutdownCoordinator>(store, actions, log::logger("shutdown"));
        capture.clear();
        installTriggers();
        EXPECT_EQ(shutdownLog(), (std::vector<std::string>{
                                     "SIGTERM handler installed",
                                     "Darwin notification handler installed for: dev.dromlex.tolvane.extension.shutdown"}));
        capture.clear();

        fire(c.first);
        fire(c.second);
        EXPECT_TRUE(actions->journal().empty()); // all of it happens on the main queue
        mainQueue.runUntilIdle();

        EXPECT_EQ(actions->journal(), (std::vector<std::string>{"unsubscribe", "delete", "exit 0"}));
        EXPECT_EQ(shutdownLog(), (std::vector<std::string>{
                                     std::string("Shutdown initiated: ") + c.firstReason,
                                     "Responded ALLOW to 0 pending AUTH events", "ES client cleaned up, exiting",
                                     std::string("Shutdown already in progress, ignoring: ") + c.secondReason}));
        coordinator.reset();
    }
}

TEST_F(ShutdownCoordinatorTest, AReleasedCoordinatorNoLongerWatches) {
    installTriggers();
    coordinator.reset();

    SignalGuard guard(io.loop());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(guard.waitUntilTaken());
    notifications.post(ShutdownCoordinator::shutdownNotification);
    ASSERT_TRUE(io.drain());

    EXPECT_EQ(mainQueue.readyCount(), 0u);
    mainQueue.runUntilIdle();
    EXPECT_TRUE(actions->journal().empty());
}

// A SIGTERM taken just before the coordinator is released: its completion
// is already on its way when the release cancels the watch, so it runs
// afterwards and must neither touch what the coordinator owned nor shut
// anything down.
TEST(ShutdownCoordinatorReleaseTest, ASignalTakenJustBeforeTheReleaseIsDroppedSafely) {
    IoThreads io{1};
    IoThreads guardThread{1};
    ManualExecutor mainQueue;
    auto actions = std::make_shared<RecordingActions>();
    auto coordinator = std::make_shared<ShutdownCoordinator>(std::make_shared<PendingAuthStore>(), actions,
                                                             log::logger("shutdown"));
    // The watch's completions run on the one thread of its loop, which the
    // test holds busy, so the signal's completion waits behind it. The
    // guard's own loop takes the signal meanwhile: every loop that watches
    // a signal is handed it at once.
    std::promise<void> holding;
    std::promise<void> release;
    io.queue().post([&, mayGo = release.get_future().share()] {
        holding.set_value();
        mayGo.wait();
    });
    ASSERT_EQ(holding.get_future().wait_for(testing::asyncWaitLimit), std::future_status::ready);
    coordinator->installSignalHandler(io.loop(), mainQueue);

    SignalGuard guard(guardThread.loop());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(guard.waitUntilTaken());
    coordinator.reset();
    release.set_value();
    ASSERT_TRUE(io.drain());

    mainQueue.runUntilIdle();
    EXPECT_TRUE(actions->journal().empty());
    io.stop();
}

// The real steps, on the simulator: two messages that their handler kept
// without answering.
TEST(RealShutdownActionsTest, AllowsUncachedInEachFormThenUnsubscribesAndDeletes) {
    FakeEndpointSecurity kernel;
    auto outcome = kernel.newClient([](const ESMessage& message) { retainMessage(message); });
    ASSERT_EQ(outcome.result, ESNewClientResult::success);
    auto kernelClient = kernel.latestClient();
    const ESKernelEventType events[] = {ESKernelEventType::authOpen, ESKernelEventType::authUnlink};
    ASSERT_EQ(kernelClient->subscribe(events), ESReturn::success);
    const auto open = kernelClient->deliver(makeOpenMessage(makeProcess(), "/data/a"));
    const auto unlink = kernelClient->deliver(makeUnlinkMessage(makeProcess(), "/data/b"));
    ASSERT_TRUE(open->waitUntilSettled());
    ASSERT_TRUE(unlink->waitUntilSettled());
    ASSERT_TRUE(open->answers().empty());

    std::vector<std::int32_t> exits;
    RealShutdownActions actions(outcome.client, [&](std::int32_t code) { exits.push_back(code); });
    actions.respondToMessage(open->message());
    actions.respondToMessage(unlink->message());
    actions.unsubscribeAll();
    actions.deleteClient();
    actions.exitProcess(0);

    EXPECT_EQ(open->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::withFlags(esAllowAllFlags, false),
                                                              ESAnswerSource::handler}}));
    EXPECT_EQ(unlink->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::withAuthResult(ESAuthResult::allow, false),
                                                                ESAnswerSource::handler}}));
    EXPECT_EQ(kernelClient->calls(), (std::vector<FakeESCall>{FakeESCall::subscribe, FakeESCall::unsubscribeAll,
                                                              FakeESCall::deleteClient}));
    EXPECT_EQ(exits, std::vector<std::int32_t>{0});
    releaseMessage(open->message());
    releaseMessage(unlink->message());
}

// A shutdown while the handler is deciding one message and two more wait
// behind it: each of the three is answered exactly once, the one the handler
// holds by the shutdown's responder (the handler, finishing later, leaves it
// alone and records nothing it did not answer), the waiting ones by the
// client as it is deleted or by their handler failing open.
TEST(ShutdownOnTheSimulatorTest, EveryPendingEventIsAnsweredExactlyOnce) {
    std::promise<void> entered;
    std::promise<void> mayGo;
    const auto goSignal = mayGo.get_future().share();
    testing::HandlerHarness h([&](const std::string&) -> std::optional<SignerType> {
        entered.set_value();
        goSignal.wait();
        return std::nullopt;
    });
    h.install({testing::ruleOn("/reports/**", Decision::deny(), SigningCategory::thirdPartySigned)});

    const auto held = h.kernelClient->deliver(makeOpenMessage(testing::developerProcess(), "/reports/held"));
    ASSERT_EQ(entered.get_future().wait_for(testing::asyncWaitLimit), std::future_status::ready);
    const auto waiting1 = h.kernelClient->deliver(makeOpenMessage(makeProcess(), "/reports/1"));
    const auto waiting2 = h.kernelClient->deliver(makeUnlinkMessage(makeProcess(), "/reports/2"));
    EXPECT_EQ(h.state.pendingAuthStore.load()->count(), 1u);
    EXPECT_EQ(held->retainCount(), 2) << "the delivery's and the store's, no copy";

    std::vector<std::int32_t> exits;
    auto actions = std::make_shared<RealShutdownActions>(h.state.esClient.load()->clientPointer(),
                                                         [&](std::int32_t code) { exits.push_back(code); });
    auto coordinator =
        std::make_shared<ShutdownCoordinator>(h.state.pendingAuthStore.load(), actions, log::logger("shutdown"));
    // Deleting the client waits for the handler, which waits for the test.
    std::thread shutdown([&] { coordinator->performShutdown("SIGTERM"); });
    ASSERT_TRUE(held->waitUntilAnswered());
    mayGo.set_value();
    shutdown.join();

    EXPECT_EQ(held->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::withFlags(esAllowAllFlags, false),
                                                              ESAnswerSource::handler}}));
    // A waiting event is allowed once: by the client as it is deleted, or,
    // when the delivery thread got to it first, by its handler failing open
    // on the closed store. The thread can also take it from the queue just
    // before the deletion answers it: then the handler runs but its answer
    // comes second and is dropped.
    for (const auto& [waiting, type] : {std::pair{waiting1, ESKernelEventType::authOpen},
                                        std::pair{waiting2, ESKernelEventType::authUnlink}}) {
        ASSERT_TRUE(waiting->waitUntilSettled());
        const auto answers = waiting->answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].answer, ESAnswer::allowFor(type));
        if (!waiting->reachedHandler()) {
            EXPECT_EQ(answers[0].source, ESAnswerSource::teardown);
        } else {
            EXPECT_TRUE(answers[0].source == ESAnswerSource::handler ||
                        answers[0].source == ESAnswerSource::teardown);
        }
    }
    EXPECT_EQ(held->retainCount(), 0);
    EXPECT_TRUE(h.recorded().empty()) << "the rules' deny never reached the kernel";
    EXPECT_EQ(exits, std::vector<std::int32_t>{0});
}

} // namespace
} // namespace pellmark
