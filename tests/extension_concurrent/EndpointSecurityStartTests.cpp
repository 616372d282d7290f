// Starting the kernel client once the first rule set is in: a fresh pending
// store, a client muted for the extension itself and the critical programs,
// the own process protected, the orderly shutdown armed, the four events
// subscribed, ready reported to the daemon and announced. A start refused
// for want of privilege is retried 0.25, 0.5, 1 and 2 s after the failure
// (on a main queue with virtual time), any other failure is reported and
// waits for a request; a failed start tears down whatever it built.
//
// The daemon is a stand-in served over a real socket in the test; the
// registration with it is left to the end-to-end tests.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/dispatch/ManualExecutor.hpp"
#include "core/model/ImmutableAllowlist.hpp"
#include "core/model/PellmarkConstants.hpp"
#include "extension/ESClientError.hpp"
#include "extension/ExtensionAssembly.hpp"
#include "extension/ExtensionTestSupport.hpp"
#include "platform/notify/FakeNotificationCenter.hpp"
#include "xpc/CurrentProcessIdentity.hpp"
#include "xpc/rules/RuleEngineFixtures.hpp"

namespace pellmark {
namespace {

using namespace pellmark::testing;
using namespace std::chrono_literals;

// The simulator, with a way to make one step of the next client fail.
class KernelWithFailingStep final : public EndpointSecurity {
public:
    ESNewClientOutcome newClient(ESMessageHandler handler) override {
        auto outcome = simulator.newClient(std::move(handler));
        if (outcome.client && failNextClient) {
            failedClient = simulator.latestClient();
            failNextClient(*failedClient);
            failNextClient = nullptr;
        }
        return outcome;
    }
    std::size_t attempts() const { return simulator.creationAttempts().size(); }

    FakeEndpointSecurity simulator;
    std::function<void(FakeEndpointSecurityClient&)> failNextClient;
    // The client that failNextClient made fail, kept for the test to read.
    std::shared_ptr<FakeEndpointSecurityClient> failedClient;
};

// One extension, assembled as the program assembles it but not started:
// its kernel client is started by hand, as the first complete rule sync
// would, and its daemon is the stand-in.
class StartRig {
public:
    explicit StartRig(RefinedSignerTypeCache::Classifier classifier = {}) {
        ExtensionEnvironment environment;
        environment.endpointSecurity = &kernel;
        environment.notifications = &notifications;
        environment.ioLoop = &io.loop();
        environment.ioQueue = &io.queue();
        environment.mainQueue = &mainQueue;
        environment.globalQueue = &globalQueue;
        environment.batcherExecutor = &batcherQueue;
        environment.daemonRequirement = std::make_shared<SameProcessRequirement>();
        environment.daemonConnectionOptions = daemon.connectionOptions();
        environment.classifySignerType = std::move(classifier);
        environment.exitProcess = [this](std::int32_t code) {
            std::lock_guard lock(mutex_);
            exits_.push_back(code);
        };
        extension = assembleExtension(std::move(environment));
    }
    ~StartRig() {
        extension.reset();
        io.stop();
    }

    ExtensionState& state() { return *extension->state; }
    EndpointSecurityStarter& starter() { return *extension->endpointSecurity; }
    ExtensionLifecycle& lifecycle() { return *extension->lifecycle; }
    RuntimeStatusReporter& runtimeStatus() { return *extension->runtimeStatus; }
    std::shared_ptr<FakeEndpointSecurityClient> kernelClient() const { return kernel.simulator.latestClient(); }
    bool isRunning() {
        auto client = state().esClient.load();
        return client && client->isLive();
    }
    std::vector<std::int32_t> exits() {
        std::lock_guard lock(mutex_);
        return exits_;
    }
    std::vector<std::string> extensionLog() const { return capture.messages("extension"); }
    std::size_t logged(const std::string& line) const {
        const auto lines = extensionLog();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // Moves the main queue's virtual time to `at` after the rig's start.
    void advanceTo(ManualExecutor::Duration at) { mainQueue.advance(at - (mainQueue.now() - start_)); }

    log::LogCapture capture;
    IoThreads io{1};
    InProcessDaemon daemon{io.loop()};
    KernelWithFailingStep kernel;
    FakeNotificationCenter notifications;
    ManualExecutor mainQueue;
    ManualExecutor globalQueue;
    ManualExecutor batcherQueue;
    std::optional<ExtensionAssembly> extension;

private:
    const ManualExecutor::TimePoint start_ = mainQueue.now();
    std::mutex mutex_;
    std::vector<std::int32_t> exits_; // guarded by mutex_
};

const std::string notPermittedFailure =
    "Failed to start ES client: " + std::string(ESClientError::clientCreationFailed(4).what());

std::vector<std::string> repeated(const std::string& text, std::size_t count) {
    return std::vector<std::string>(count, text);
}

TEST(EndpointSecurityStartTest, StartsAClientThatIsMutedSubscribedAndGuardedAndReportsReady) {
    StartRig rig;
    rig.starter().handleFirstSyncComplete();

    ASSERT_TRUE(rig.isRunning());
    const auto client = rig.kernelClient();
    std::vector<FakeESCall> calls{FakeESCall::muteProcess};
    calls.insert(calls.end(), ImmutableAllowlist::criticalSystemPaths.size(), FakeESCall::mutePath);
    calls.push_back(FakeESCall::subscribe);
    EXPECT_EQ(client->calls(), calls);
    ASSERT_EQ(client->mutedProcesses().size(), 1u);
    EXPECT_EQ(client->mutedProcesses()[0].pid, ::getpid());
    EXPECT_EQ(client->mutedPaths(), std::vector<std::string>(ImmutableAllowlist::criticalSystemPaths.begin(),
                                                             ImmutableAllowlist::criticalSystemPaths.end()));
    const auto& subscribed = EndpointSecurityStarter::subscribedEvents;
    EXPECT_EQ(client->subscribedEvents(), std::vector<ESKernelEventType>(subscribed.begin(), subscribed.end()));
    const ProcessInstance own = CurrentProcessIdentity::pidAndVersion();
    EXPECT_EQ(rig.state().protectedProcessRegistry.protectedIdentities(), std::vector<ProtectedProcessIdentity>{own});
    EXPECT_NE(rig.state().shutdownCoordinator.load(), nullptr);
    ASSERT_NE(rig.state().pendingAuthStore.load(), nullptr);
    EXPECT_FALSE(rig.state().pendingAuthStore.load()->isShuttingDown());

    EXPECT_EQ(rig.notifications.posted(), std::vector<std::string>{std::string(PellmarkConstants::esReadyDarwinNotification)});
    EXPECT_EQ(rig.daemon.waitForStatuses(1), std::vector<std::string>{"ready"});
    EXPECT_TRUE(rig.starter().esStartAttempted());
    EXPECT_FALSE(rig.starter().fdaRetryState().automaticRetryActive);
    EXPECT_EQ(rig.mainQueue.delayedCount(), 0u);
    EXPECT_EQ(rig.logged("ES client started - listening for AUTH events"), 1u);

    // The client delivers to the authorisation handler: suspending this
    // process is refused.
    ESProcess self = makeProcess(::getpid(), "/usr/lib/tolvane/extension");
    self.auditToken.pidVersion = own.pidVersion;
    const auto suspension = client->deliver(makeSuspendResumeMessage(makeProcess(900, "/usr/bin/kill"), self));
    ASSERT_TRUE(suspension->waitUntilSettled());
    EXPECT_EQ(onlyAnswer(*suspension).answer, ESAnswer::withAuthResult(ESAuthResult::deny, false));

    // Only one start: a second first-sync call finds the attempt made.
    rig.starter().handleFirstSyncComplete();
    EXPECT_EQ(rig.kernel.attempts(), 1u);
}

TEST(EndpointSecurityStartTest, WithoutPrivilegeRetriesAtTheFourDelaysUntilOneSucceeds) {
    StartRig rig;
    for (int i = 0; i < 3; ++i) rig.kernel.simulator.scriptClientCreation(ESNewClientResult::errNotPermitted);

    rig.starter().handleFirstSyncComplete();
    EXPECT_EQ(rig.kernel.attempts(), 1u);
    EXPECT_FALSE(rig.isRunning());
    EXPECT_FALSE(rig.starter().esStartAttempted());
    EXPECT_TRUE(rig.starter().fdaRetryState().automaticRetryActive);
    EXPECT_EQ(rig.state().shutdownCoordinator.load(), nullptr);
    EXPECT_EQ(rig.mainQueue.delayedCount(), 4u); // scheduled together

    // Privilege is granted between the 0.5 s and the 1 s retry.
    const struct {
        std::chrono::milliseconds at;
        std::size_t attempts;
        bool running;
    } timeline[] = {
        {249ms, 1, false}, {250ms, 2, false}, {499ms, 2, false}, {500ms, 3, false},
        {999ms, 3, false}, {1000ms, 4, true}, {2000ms, 4, true}, {10000ms, 4, true},
    };
    for (const auto& step : timeline) {
        SCOPED_TRACE(step.at.count());
        rig.advanceTo(step.at);
        EXPECT_EQ(rig.kernel.attempts(), step.attempts);
        EXPECT_EQ(rig.isRunning(), step.running);
    }
    EXPECT_EQ(rig.mainQueue.delayedCount(), 0u);
    EXPECT_FALSE(rig.starter().fdaRetryState().automaticRetryActive);
    EXPECT_EQ(rig.notifications.posted(), std::vector<std::string>{std::string(PellmarkConstants::esReadyDarwinNotification)});
    EXPECT_EQ(rig.daemon.waitForStatuses(4), (std::vector<std::string>{"fullDiskAccessNotGranted",
                                                                       "fullDiskAccessNotGranted",
                                                                       "fullDiskAccessNotGranted", "ready"}));
    EXPECT_EQ(rig.logged(notPermittedFailure), 3u);
}

TEST(EndpointSecurityStartTest, AfterAWholeSeriesFailedOnlyARequestStartsAnotherOne) {
    StartRig rig;
    for (int i = 0; i < 6; ++i) rig.kernel.simulator.scriptClientCreation(ESNewClientResult::errNotPermitted);

    rig.starter().handleFirstSyncComplete();
    rig.advanceTo(10s);
    EXPECT_EQ(rig.kernel.attempts(), 5u);
    EXPECT_EQ(rig.mainQueue.delayedCount(), 0u);
    // The series stays marked active: nothing more starts by itself.
    EXPECT_TRUE(rig.starter().fdaRetryState().automaticRetryActive);
    rig.advanceTo(60s);
    EXPECT_EQ(rig.kernel.attempts(), 5u);

    // The application or the daemon asks: one attempt, and its failure
    // begins a new series.
    rig.starter().requestEndpointSecurityRetry();
    EXPECT_EQ(rig.kernel.attempts(), 6u);
    EXPECT_EQ(rig.mainQueue.delayedCount(), 4u);
    rig.mainQueue.advance(250ms);
    EXPECT_EQ(rig.kernel.attempts(), 7u);
    EXPECT_TRUE(rig.isRunning());

    auto expected = repeated("fullDiskAccessNotGranted", 6);
    expected.push_back("ready");
    EXPECT_EQ(rig.daemon.waitForStatuses(7), expected);
}

// A series abandoned by a request leaves its timers behind; when they fire
// they find another generation and do nothing.
TEST(EndpointSecurityStartTest, RetriesOfAnAbandonedSeriesDoNothing) {
    StartRig rig;
    for (int i = 0; i < 3; ++i) rig.kernel.simulator.scriptClientCreation(ESNewClientResult::errNotPermitted);

    rig.starter().handleFirstSyncComplete(); // series A: 0.25, 0.5, 1, 2
    rig.advanceTo(100ms);
    rig.starter().requestEndpointSecurityRetry(); // fails: series B at 0.35, 0.6, 1.1, 2.1
    EXPECT_EQ(rig.kernel.attempts(), 2u);
    EXPECT_EQ(rig.mainQueue.delayedCount(), 8u);

    const struct {
        std::chrono::milliseconds at;
        std::size_t attempts;
    } timeline[] = {
        {250ms, 2}, // A's first: stale
        {350ms, 3}, // B's first: fails
        {500ms, 3}, // A's second: stale
        {600ms, 4}, // B's second: succeeds
        {3000ms, 4},
    };
    for (const auto& step : timeline) {
        SCOPED_TRACE(step.at.count());
        rig.advanceTo(step.at);
        EXPECT_EQ(rig.kernel.attempts(), step.attempts);
    }
    EXPECT_TRUE(rig.isRunning());
    EXPECT_EQ(rig.mainQueue.delayedCount(), 0u);
}

TEST(EndpointSecurityStartTest, OnlyARefusalForWantOfPrivilegeMeansFullDiskAccessNotGranted) {
    const auto clientError = [](ESClientError error) { return std::make_shared<ESClientError>(std::move(error)); };
    const struct {
        const char* name;
        std::shared_ptr<const std::exception> error;
        ExtensionRuntimeStatus expected;
    } cases[] = {
        {"not permitted", clientError(ESClientError::clientCreationFailed(4)),
         ExtensionRuntimeStatus::fullDiskAccessNotGranted},
        {"not entitled", clientError(ESClientError::clientCreationFailed(3)), ExtensionRuntimeStatus::startupFailed},
        {"not privileged", clientError(ESClientError::clientCreationFailed(5)), ExtensionRuntimeStatus::startupFailed},
        // The same number from another step is no privilege refusal.
        {"mute failed with 4", clientError(ESClientError::muteProcessFailed(4)), ExtensionRuntimeStatus::startupFailed},
        {"subscribe failed", clientError(ESClientError::subscribeFailed(1)), ExtensionRuntimeStatus::startupFailed},
        {"anything else", std::make_shared<std::runtime_error>("boom"), ExtensionRuntimeStatus::startupFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EndpointSecurityStarter::runtimeStatusFor(*c.error), c.expected);
    }
}

TEST(EndpointSecurityStartTest, OtherFailuresReportStartupFailedTearDownAndWaitForARequest) {
    const auto criticalPath = std::string(ImmutableAllowlist::criticalSystemPaths[2]);
    const struct {
        const char* name;
        std::optional<ESNewClientResult> refused; // at creation
        std::function<void(FakeEndpointSecurityClient&)> failing; // a later step
        std::string error;
    } cases[] = {
        {"invalid argument", ESNewClientResult::errInvalidArgument, {}, ESClientError::clientCreationFailed(1).what()},
        {"internal", ESNewClientResult::errInternal, {}, ESClientError::clientCreationFailed(2).what()},
        {"not entitled", ESNewClientResult::errNotEntitled, {}, ESClientError::clientCreationFailed(3).what()},
        {"not privileged", ESNewClientResult::errNotPrivileged, {}, ESClientError::clientCreationFailed(5).what()},
        {"too many clients", ESNewClientResult::errTooManyClients, {}, ESClientError::clientCreationFailed(6).what()},
        {"success without a client", ESNewClientResult::success, {}, ESClientError::clientCreationFailed(0).what()},
        {"muting the own process", std::nullopt, [](auto& client) { client.failMuteProcess(); },
         "Failed to mute process: 1"},
        {"muting a critical path", std::nullopt, [&](auto& client) { client.failMutePath(criticalPath); },
         "Failed to mute path '" + criticalPath + "': 1"},
        {"subscribing", std::nullopt, [](auto& client) { client.failSubscribe(); },
         "Failed to subscribe to events: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartRig rig;
        if (c.refused) rig.kernel.simulator.scriptClientCreation(*c.refused);
        rig.kernel.failNextClient = c.failing;

        rig.starter().handleFirstSyncComplete();

        EXPECT_EQ(rig.daemon.waitForStatuses(1), std::vector<std::string>{"startupFailed"});
        EXPECT_EQ(rig.mainQueue.delayedCount(), 0u); // no automatic retry
        EXPECT_FALSE(rig.starter().fdaRetryState().automaticRetryActive);
        EXPECT_FALSE(rig.starter().esStartAttempted());
        EXPECT_EQ(rig.state().esClient.load(), nullptr);
        EXPECT_EQ(rig.state().shutdownCoordinator.load(), nullptr);
        EXPECT_TRUE(rig.notifications.posted().empty());
        EXPECT_EQ(rig.logged("Failed to start ES client: " + c.error), 1u);
        if (c.failing) {
            // What had been built is gone, after answering what was pending.
            const auto client = rig.kernel.failedClient;
            ASSERT_NE(client, nullptr);
            EXPECT_TRUE(client->isDeleted());
            const auto calls = client->calls();
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(std::vector<FakeESCall>(calls.end() - 2, calls.end()),
                      (std::vector<FakeESCall>{FakeESCall::unsubscribeAll, FakeESCall::deleteClient}));
            EXPECT_EQ(rig.logged("Responded ALLOW to 0 pending AUTH events before teardown"), 1u);
            EXPECT_TRUE(rig.state().pendingAuthStore.load()->isShuttingDown());
        } else {
            EXPECT_EQ(rig.logged("tearDownESClient: no ES client to tear down"), 1u);
        }
        rig.advanceTo(60s);
        EXPECT_EQ(rig.kernel.attempts(), 1u);

        // A request tries again, and this time it works.
        rig.starter().requestEndpointSecurityRetry();
        EXPECT_TRUE(rig.isRunning());
        EXPECT_EQ(rig.daemon.waitForStatuses(2), (std::vector<std::string>{"startupFailed", "ready"}));
    }
}

TEST(EndpointSecurityStartTest, ARetryRequestWhileRunningKeepsTheClientAndReportsReadyAgain) {
    StartRig rig;
    rig.starter().handleFirstSyncComplete();
    const auto client = rig.state().esClient.load();
    const auto store = rig.state().pendingAuthStore.load();
    const auto coordinator = rig.state().shutdownCoordinator.load();

    rig.starter().requestEndpointSecurityRetry();

    EXPECT_EQ(rig.kernel.attempts(), 1u);
    EXPECT_EQ(rig.state().esClient.load(), client);
    EXPECT_EQ(rig.state().pendingAuthStore.load(), store);
    EXPECT_EQ(rig.state().shutdownCoordinator.load(), coordinator);
    EXPECT_TRUE(client->isLive());
    EXPECT_EQ(rig.daemon.waitForStatuses(2), (std::vector<std::string>{"ready", "ready"}));
}

// A teardown while the handler is deciding: the pending message is allowed
// at once (not reusably) and answered exactly once; the handler's own
// answer, coming after the client is gone, is not sent.
TEST(EndpointSecurityStartTest, ATeardownAllowsWhatIsPendingAndReleasesTheClient) {
    std::promise<void> entered;
    std::promise<void> proceed;
    auto mayProceed = proceed.get_future().share();
    StartRig rig([&](const std::string&) -> std::optional<SignerType> {
        entered.set_value();
        mayProceed.wait();
        return std::nullopt;
    });
    rig.starter().handleFirstSyncComplete();
    ASSERT_TRUE(rig.isRunning());
    // A rule that needs the refined class makes the handler check the
    // signature, which waits for the test.
    Rule thirdParty = makeRule(PathPattern::glob("/reports/**"), Decision::deny());
    thirdParty.signingCategory = SigningCategory::thirdPartySigned;
    pushRules(*rig.state().ruleCache, {thirdParty});

    const auto client = rig.kernelClient();
    const auto delivery = client->deliver(makeOpenMessage(developerProcess(), "/reports/q3"));
    ASSERT_EQ(entered.get_future().wait_for(asyncWaitLimit), std::future_status::ready);
    ASSERT_EQ(rig.state().pendingAuthStore.load()->count(), 1u);

    auto teardown = std::async(std::launch::async, [&] { rig.starter().tearDownESClient(); });
    ASSERT_TRUE(delivery->waitUntilAnswered());
    proceed.set_value();
    ASSERT_EQ(teardown.wait_for(asyncWaitLimit), std::future_status::ready);
    ASSERT_TRUE(delivery->waitUntilSettled());

    EXPECT_EQ(delivery->answers(), (std::vector<SimulatedAnswer>{{ESAnswer::withFlags(esAllowAllFlags, false),
                                                                  ESAnswerSource::handler}}));
    EXPECT_EQ(rig.logged("Responded ALLOW to 1 pending AUTH events before teardown"), 1u);
    EXPECT_EQ(rig.state().esClient.load(), nullptr);
    EXPECT_EQ(rig.state().shutdownCoordinator.load(), nullptr);
    EXPECT_TRUE(client->isDeleted());
    EXPECT_TRUE(rig.state().pendingAuthStore.load()->isShuttingDown());

    // Nothing left to tear down.
    rig.starter().tearDownESClient();
    EXPECT_EQ(rig.logged("tearDownESClient: no ES client to tear down"), 1u);
}

TEST(EndpointSecurityStartTest, EveryRuleChangeClearsTheKernelAndRefinedCaches) {
    StartRig rig([](const std::string&) -> std::optional<SignerType> { return SignerType::appStore; });
    rig.starter().handleFirstSyncComplete();
    const auto client = rig.kernelClient();
    const auto clears = [&] {
        const auto calls = client->calls();
        return std::count(calls.begin(), calls.end(), FakeESCall::clearCache);
    };
    const struct {
        const char* name;
        std::function<void(ExtensionRuleCache&)> change;
    } cases[] = {
        {"a rule set installed", [](ExtensionRuleCache& rules) { pushRules(rules, {}); }},
        {"the rules cleared", [](ExtensionRuleCache& rules) { rules.didRequestClearRulesAndDecisions(); }},
        {"pause", [](ExtensionRuleCache& rules) { rules.setProtectionPaused(true); }},
        {"default handlings", [](ExtensionRuleCache& rules) { rules.setDefaultHandling(DefaultHandling::block); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state().refinedSignerTypeCache->refineSignerType(SignerType::developerID, "/opt/vendor/bin/tool");
        ASSERT_EQ(rig.state().refinedSignerTypeCache->count(), 1u);
        const auto before = clears();
        c.change(*rig.state().ruleCache);
        EXPECT_EQ(clears(), before + 1);
        EXPECT_EQ(rig.state().refinedSignerTypeCache->count(), 0u);
    }
}

TEST(EndpointSecurityStartTest, TheStartedClientShutsDownInOrderOnEitherTrigger) {
    for (const std::string trigger : {"notification", "SIGTERM"}) {
        SCOPED_TRACE(trigger);
        StartRig rig;
        rig.starter().handleFirstSyncComplete();
        if (trigger == "SIGTERM") {
            ASSERT_EQ(std::raise(SIGTERM), 0);
        } else {
            rig.notifications.post(ShutdownCoordinator::shutdownNotification);
        }
        ASSERT_TRUE(eventually([&] { return rig.mainQueue.readyCount() > 0; }));
        rig.mainQueue.runUntilIdle();

        EXPECT_EQ(rig.exits(), std::vector<std::int32_t>{0});
        const auto calls = rig.kernelClient()->calls();
        EXPECT_EQ(std::vector<FakeESCall>(calls.end() - 2, calls.end()),
                  (std::vector<FakeESCall>{FakeESCall::unsubscribeAll, FakeESCall::deleteClient}));
        EXPECT_TRUE(rig.state().pendingAuthStore.load()->isShuttingDown());
    }
}

TEST(EndpointSecurityStartTest, ATerminationNobodyClaimsEndsTheProcessOnlyWithoutACoordinator) {
    StartRig rig;
    rig.lifecycle().handleUnclaimedTermination();
    EXPECT_EQ(rig.exits(), std::vector<std::int32_t>{0});

    StartRig running;
    running.starter().handleFirstSyncComplete();
    running.lifecycle().handleUnclaimedTermination();
    EXPECT_TRUE(running.exits().empty());
}

// Started as the program starts it, the extension hands the first complete
// rule set and the application's retry notification to the kernel client's
// starter; the request ends the automatic series it finds.
TEST(EndpointSecurityStartTest, OnceStartedTheFirstRuleSetAndTheRetryNotificationReachTheStarter) {
    StartRig rig;
    rig.kernel.simulator.scriptClientCreation(ESNewClientResult::errNotPermitted);
    rig.lifecycle().start();
    EXPECT_EQ(rig.kernel.attempts(), 0u);

    pushRules(*rig.state().ruleCache, {});
    EXPECT_EQ(rig.kernel.attempts(), 1u);
    EXPECT_TRUE(rig.starter().fdaRetryState().automaticRetryActive);

    rig.notifications.post(ExtensionLifecycle::fdaRetryNotification);
    ASSERT_TRUE(eventually([&] { return rig.mainQueue.readyCount() > 0; }));
    rig.mainQueue.runUntilIdle();
    EXPECT_EQ(rig.kernel.attempts(), 2u);
    EXPECT_TRUE(rig.isRunning());
    rig.advanceTo(10s);
    EXPECT_EQ(rig.kernel.attempts(), 2u);
}

// A status the daemon did not take is kept and sent again after the next
// successful registration.
TEST(EndpointSecurityStartTest, AStatusTheDaemonDidNotTakeIsSentAgain) {
    StartRig rig;
    rig.daemon.setAcceptStatus(false);
    rig.starter().handleFirstSyncComplete();
    // The line is written after the status is kept.
    ASSERT_TRUE(eventually([&] { return rig.logged("Failed to report extension runtime status: ready") == 1; }));
    EXPECT_EQ(rig.runtimeStatus().runtimeStatusState().pendingStatus(), ExtensionRuntimeStatus::ready);

    rig.daemon.setAcceptStatus(true);
    rig.runtimeStatus().resendRuntimeStatus();
    EXPECT_EQ(rig.daemon.waitForStatuses(2), (std::vector<std::string>{"ready", "ready"}));
    ASSERT_TRUE(eventually([&] { return !rig.runtimeStatus().runtimeStatusState().pendingStatus().has_value(); }));
    EXPECT_EQ(rig.runtimeStatus().runtimeStatusState().lastKnownStatus(), ExtensionRuntimeStatus::ready);
}

} // namespace
} // namespace pellmark
