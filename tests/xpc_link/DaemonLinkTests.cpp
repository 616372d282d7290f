// The extension's side of the link against xpc_test_daemon, a real process
// signed as the daemon by the build: registration over the pinned service
// socket, the daemon calling back through the handed-over endpoint, rule
// pushes, the version question, activity batches, daemon restarts, stopped
// and impostor daemons.
#include <gtest/gtest.h>

#include <csignal>

#include "foundation/coding/BinaryPlist.hpp"
#include "platform/dispatch/ManualExecutor.hpp"
#include "core/model/PellmarkConstants.hpp"
#include "platform/log/LogCapture.hpp"
#include "platform/notify/RealNotificationCenter.hpp"
#include "xpc/ActivityBatcher.hpp"
#include "xpc/DaemonHealthListener.hpp"
#include "xpc/ExtensionDaemonConnection.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"
#include "xpc/rules/ExtensionRuleCache.hpp"
#include "xpc_link/LinkTestData.hpp"
#include "xpc_link/LinkTestSupport.hpp"

using namespace pellmark;
using namespace pellmark::testing;
using namespace std::chrono_literals;

namespace {

using Identity = std::pair<std::int32_t, std::uint32_t>;

// The expected identity for a daemon process: its pid and its start time, narrowed to 32 bits by
// the cast, which keeps the low 32 bits.
Identity instanceOf(pid_t pid) {
    return {pid, static_cast<std::uint32_t>(startTimeOf(pid))};
}

class DaemonLinkTest : public ::testing::Test {
protected:
    // The listener is started before the connection is made, so its endpoint exists when a test
    // registers. The hooks record into vectors guarded by the hooks waitable, because they run on
    // io threads.
    DaemonLinkTest() {
        listener->setRuleSyncDelegate(delegate);
        listener->setOnDaemonIdentity([this](std::int32_t pid, std::uint32_t version) {
            hooks.change([&] { identities.emplace_back(pid, version); });
        });
        listener->setOnEndpointSecurityRetryRequested([this] { hooks.change([&] { ++retries; }); });
        listener->start();
        connection = makeConnection();
    }
    // The destructor body runs before any member is destroyed, so the io threads stop while the
    // connection and the listener they may call into are still alive.
    ~DaemonLinkTest() override { io.stop(); }

    // Every connection is pinned to the daemon's bundle id and counts each unavailability report;
    // connect() is called before the connection is returned.
    std::shared_ptr<ExtensionDaemonConnection> makeConnection(ExtensionDaemonConnection::Options options = {}) {
        auto made = ExtensionDaemonConnection::create(
            io.loop(), buildPeerRequirement(XPCServiceIdentifiers::daemonBundleId), std::move(options));
        made->setConnectionUnavailableHandler([this] { ++unavailable; });
        made->connect();
        return made;
    }

    // This variant makes the connection's back-off windows follow the given manual clock instead
    // of real time.
    std::shared_ptr<ExtensionDaemonConnection> makeConnection(ManualClock& clock) {
        ExtensionDaemonConnection::Options options;
        options.clock = clock.function();
        return makeConnection(std::move(options));
    }

    // Waits for exactly one answer to the registration.
    std::optional<bool> registerWith(ExtensionDaemonConnection& through) {
        Answers answers;
        through.registerExtension(listener->endpoint(), answers.completion());
        return answers.answer(1);
    }
    // Replies come in the order the calls went out on one connection, so once
    // this answer is in, every earlier reply has been handled.
    std::optional<bool> reportStatus(ExtensionDaemonConnection& through,
                                     ExtensionRuntimeStatus status = ExtensionRuntimeStatus::ready) {
        Answers answers;
        through.reportEndpointSecurityStatus(status, answers.completion());
        return answers.answer(1);
    }
    // Returns a copy of the delegate's calls, read under its waitable.
    std::vector<std::string> calls() {
        return delegate->waitable.read([&] { return delegate->calls; });
    }
    bool waitForCall(const std::string& call) {
        // Matches the call anywhere in the list, not only as the latest call.
        return delegate->waitable.waitUntil(
            [&] { return std::find(delegate->calls.begin(), delegate->calls.end(), call) != delegate->calls.end(); });
    }
    bool waitForIdentity(const Identity& expected) {
        // Only the most recent identity counts, so after a restart the new daemon's identity must
        // be the last one received.
        return hooks.waitUntil([&] { return !identities.empty() && identities.back() == expected; });
    }
    std::size_t logged(std::string_view category, const std::string& line) const {
        // Counts exact whole-line matches within the one category.
        const auto lines = capture.messages(category);
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // A connection to the service with no peer check and nothing else: what
    // any local process could open.
    std::shared_ptr<IpcConnection> unpinnedConnection() {
        // No peer requirement is set and nothing is exported; the connection is only resumed.
        auto raw = IpcConnection::toService(
            io.loop(), XPCServiceIdentifiers::serviceSocketPath(XPCServiceIdentifiers::daemonExtension));
        raw->setRemoteInterface(ExtensionDaemonProtocol::interface());
        raw->resume();
        return raw;
    }

    // Declared first, so the runtime root exists before the io threads and the listener are set
    // up, and it outlives them at teardown.
    ScopedRuntimeRoot root;
    IoThreads io;
    log::LogCapture capture;
    std::shared_ptr<RecordingRuleSyncDelegate> delegate = std::make_shared<RecordingRuleSyncDelegate>();
    Waitable hooks;
    std::vector<Identity> identities; // guarded by hooks
    int retries = 0;                  // guarded by hooks
    std::atomic<int> unavailable{0};
    // Heartbeats do not age here: their age is the unit tests' business,
    // and a slow build must not make a fresh one look stale.
    ManualClock listenerClock;
    // The listener admits the same daemon identity that the outgoing connection is pinned to.
    std::shared_ptr<DaemonHealthListener> listener = DaemonHealthListener::create(
        io.loop(), buildPeerRequirement(XPCServiceIdentifiers::daemonBundleId),
        DaemonHealthListener::defaultUnhealthyThreshold, listenerClock.function());
    std::shared_ptr<ExtensionDaemonConnection> connection;
};

TEST_F(DaemonLinkTest, ARulePushArrivesWholeAndInOrderOverTheEndpoint) {
    constexpr std::size_t ruleCount = 9000;
    constexpr std::size_t chunkSize = 4 * 1024 * 1024;
    // The push script sends identity and heartbeat first; these reach the hooks and the listener,
    // not the rule delegate, so the delegate's calls start at "paused true".
    DaemonProcess daemon({"--push", "identity,heartbeat,paused=1,handling=allow/pending_allow/block,rules=" +
                                        std::to_string(ruleCount) + "/" + std::to_string(chunkSize) + ",complete"});
    EXPECT_EQ(registerWith(*connection), true);
    ASSERT_TRUE(waitForCall("complete"));

    const Bytes whole = bplist::encode(makeTestRules(ruleCount));
    const auto expectedChunks = splitIntoChunks(whole, chunkSize);
    // 9000 rules at 4 MiB per chunk must make at least three chunks; the test needs that to check
    // ordering across more than two.
    ASSERT_GE(expectedChunks.size(), 3u);
    std::vector<std::string> expectedCalls{"paused true", "handling allow pending_allow block"};
    for (std::size_t i = 0; i < expectedChunks.size(); ++i) {
        expectedCalls.push_back("chunk " + std::to_string(i + 1) + "/" + std::to_string(expectedChunks.size()));
    }
    expectedCalls.push_back("complete");
    EXPECT_EQ(calls(), expectedCalls);

    Bytes joined;
    delegate->waitable.read([&] {
        for (std::size_t i = 0; i < delegate->chunks.size(); ++i) {
            // Each chunk must match the size of the corresponding piece of the local split of the
            // same rule list, so the daemon splits it the same way.
            EXPECT_EQ(delegate->chunks[i].bytes.size(), expectedChunks[i].size()) << i;
            joined.insert(joined.end(), delegate->chunks[i].bytes.begin(), delegate->chunks[i].bytes.end());
        }
    });
    EXPECT_TRUE(joined == whole) << "the joined chunks are the daemon's rule list, byte for byte";

    EXPECT_TRUE(waitForIdentity(instanceOf(daemon.pid())));
    EXPECT_TRUE(listener->isHealthy());
}

TEST_F(DaemonLinkTest, TheRuleCacheInstallsWhatTheDaemonPushes) {
    auto ruleCache = std::make_shared<ExtensionRuleCache>();
    Answers firstSync;
    // The first-sync hook answers the Answers completion, so the test can wait for the cache to
    // finish the pushed sync.
    ruleCache->setOnFirstSyncComplete([done = firstSync.completion()] { done(true); });
    listener->setRuleSyncDelegate(ruleCache);

    DaemonProcess daemon({"--push", "paused=0,handling=block/block/block,rules=300/65536,complete"});
    EXPECT_EQ(registerWith(*connection), true);
    EXPECT_EQ(firstSync.answer(1), true);
    EXPECT_TRUE(ruleCache->isSynced());
    EXPECT_EQ(ruleCache->ruleCount(), 300u);
}

TEST_F(DaemonLinkTest, RetryRequestsAndUnhealthyMarksReachTheExtension) {
    DaemonProcess daemon({"--push", "heartbeat,retry,unhealthy=database locked,clear"});
    EXPECT_EQ(registerWith(*connection), true);
    ASSERT_TRUE(waitForCall("clear"));
    // The retry request reached the hook exactly once.
    EXPECT_EQ(hooks.read([&] { return retries; }), 1);
    // In the script the unhealthy mark comes after the heartbeat, so it is the mark that decides
    // health.
    EXPECT_FALSE(listener->isHealthy()) << "marked unhealthy after its heartbeat";
    EXPECT_EQ(logged("daemon-health", "Daemon marked unhealthy: database locked"), 1u);
}

TEST_F(DaemonLinkTest, ADaemonOfAnotherVersionMakesEveryDecisionFailOpen) {
    const struct {
        std::int32_t version;
        bool failOpen;
    } cases[] = {{3, false}, {2, true}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        DaemonProcess daemon({"--version", std::to_string(c.version)});
        auto extension = makeConnection();
        extension->checkProtocolVersion();
        // The status report acts as a barrier: its reply arrives after the version answer, which
        // has then been handled.
        EXPECT_EQ(reportStatus(*extension), true);
        EXPECT_EQ(extension->shouldFailOpenDueToProtocolMismatch(), c.failOpen);
        // The daemon confirms it was asked for its version; it is a fresh process each iteration,
        // because the DaemonProcess is scoped to the loop body.
        EXPECT_EQ(daemon.nextLine(), "version-asked");
    }
}

TEST_F(DaemonLinkTest, AVersionThatCouldNotBeAskedIsAskedAfterTheNextRegistration) {
    ManualClock clock;
    auto extension = makeConnection(clock);
    // No daemon is running, so registration fails and the version question cannot be sent.
    EXPECT_EQ(registerWith(*extension), false) << "no daemon yet";
    extension->checkProtocolVersion();
    EXPECT_FALSE(extension->shouldFailOpenDueToProtocolMismatch()) << "unknown is no mismatch";

    DaemonProcess daemon({"--version", "2"});
    // Without this, the registration below would be refused inside the back-off window that the
    // failed attempt opened.
    extension->clearReconnectBackoff(); // what the daemon's listener-ready notice leads to
    EXPECT_EQ(registerWith(*extension), true);
    // The version question left unanswered before is asked again because of the successful
    // registration.
    EXPECT_EQ(daemon.lineStartingWith("version-asked"), "version-asked");
    EXPECT_EQ(reportStatus(*extension), true);
    EXPECT_TRUE(extension->shouldFailOpenDueToProtocolMismatch());
}

TEST_F(DaemonLinkTest, ActivityBatchesOfAtMostAHundredLeaveOnTheTick) {
    DaemonProcess daemon;
    ManualExecutor batcherExecutor;
    auto batcher = ActivityBatcher::forConnection(batcherExecutor, connection);
    batcher->start();
    // Runs whatever start() scheduled on the manual executor before events are enqueued.
    batcherExecutor.runUntilIdle();
    for (std::size_t i = 0; i < 250; ++i) batcher->enqueue(makeActivityEvent(i));
    // One flush tick sends all 250 queued events as three batches, 100 + 100 + 50, in enqueue
    // order.
    batcherExecutor.advance(ActivityBatcher::defaultFlushInterval);
    EXPECT_EQ(daemon.nextLine(), "batch 100 /home/user/file-0 /home/user/file-99");
    EXPECT_EQ(daemon.nextLine(), "batch 100 /home/user/file-100 /home/user/file-199");
    EXPECT_EQ(daemon.nextLine(), "batch 50 /home/user/file-200 /home/user/file-249");

    batcher->enqueue(makeActivityEvent(250));
    // Stopping flushes what is still queued, here the single event 250, without waiting for
    // another tick.
    batcher->stop();
    batcherExecutor.runUntilIdle();
    EXPECT_EQ(daemon.nextLine(), "batch 1 /home/user/file-250 /home/user/file-250");
}

TEST_F(DaemonLinkTest, ARefusedBatchIsLoggedAndStillCountsAsContact) {
    ManualClock clock;
    auto extension = makeConnection(clock);
    // Two failures: the window is now 2 s and would grow to 4 s.
    EXPECT_EQ(registerWith(*extension), false);
    clock.advance(1s);
    EXPECT_EQ(registerWith(*extension), false);
    clock.advance(2s);

    auto daemon = std::make_unique<DaemonProcess>(std::vector<std::string>{"--batch-reply", "no"});
    // The batch goes out because the window has passed; the daemon receives it but refuses it.
    extension->recordActivityBatch({makeActivityEvent(7)});
    EXPECT_EQ(daemon->nextLine(), "batch 1 /home/user/file-7 /home/user/file-7");
    EXPECT_EQ(reportStatus(*extension), true);
    // The refusal is logged once, with the number of events in the batch.
    EXPECT_EQ(logged("xpc-connection", "recordActivityBatch failed on daemon (1 events)"), 1u);

    // The refusal reset the back-off: the next failure opens a 1 s window.
    const int before = unavailable.load();
    daemon.reset();
    // Waits until the daemon's exit has been reported, so the registration below meets no daemon.
    ASSERT_TRUE(eventually([&] { return unavailable.load() > before; })) << "the daemon's exit interrupts";
    EXPECT_EQ(registerWith(*extension), false);
    clock.advance(1s);
    const int failures = unavailable.load();
    EXPECT_EQ(registerWith(*extension), false);
    // After the reset, the failure opens a 1 s window; once 1 s has passed, the next registration
    // is a real attempt, which is counted as one more unavailability.
    EXPECT_EQ(unavailable.load(), failures + 1) << "a new attempt failed, rather than one refused inside a window";
}

TEST_F(DaemonLinkTest, ARestartedDaemonIsReachedAgainOnItsListenerReadyNotice) {
    // What the extension program does on the notice: forget the back-off and
    // register again.
    Answers registrations;
    RealNotificationCenter notifications(io.loop());
    // The test never registers directly; each registration comes from a daemon posting its
    // listener-ready notice when it starts.
    notifications.registerObserver(PellmarkConstants::daemonExtensionListenerReadyNotification, io.queue(), [&] {
        connection->clearReconnectBackoff();
        connection->registerExtension(listener->endpoint(), registrations.completion());
    });

    {
        DaemonProcess first({"--push", "identity,heartbeat"});
        EXPECT_EQ(registrations.answer(1), true);
        EXPECT_TRUE(waitForIdentity(instanceOf(first.pid())));
        // Nothing outstanding when it dies (the version question the
        // registration led to is answered by then), so the loss is an
        // interruption of a connection that stays.
        EXPECT_EQ(reportStatus(*connection), true);
    }
    // The first daemon's exit must be reported as unavailable, and the health listener must log
    // the loss of its connection.
    ASSERT_TRUE(eventually([&] { return unavailable.load() > 0; }));
    EXPECT_TRUE(eventually([&] { return logged("daemon-health", "Daemon health connection invalidated") > 0; }));

    DaemonProcess second({"--push", "identity,heartbeat"});
    // The second daemon's notice triggers the second registration, on the same connection object.
    EXPECT_EQ(registrations.answer(2), true);
    EXPECT_TRUE(waitForIdentity(instanceOf(second.pid())));
    connection->recordActivityBatch({makeActivityEvent(1)});
    // A batch sent after the restart reaches the second daemon process.
    EXPECT_EQ(second.lineStartingWith("batch"), "batch 1 /home/user/file-1 /home/user/file-1");
    EXPECT_EQ(logged("xpc-connection", "Connected to daemon XPC service"), 1u)
        << "the interrupted connection was kept and connected again";
}

TEST_F(DaemonLinkTest, AServiceThatIsNotTheDaemonHearsNothing) {
    DaemonProcess impostor({}, XPC_TEST_IMPOSTOR);
    // The connection is pinned to the daemon's identity, so nothing it sends succeeds against the
    // impostor.
    EXPECT_EQ(registerWith(*connection), false);
    EXPECT_EQ(reportStatus(*connection), false);

    // The first message the impostor ever received is this one.
    auto raw = unpinnedConnection();
    Answers answered;
    // The unpinned connection reaches the impostor process directly; its first logged line is the
    // version question, which shows the pinned connection delivered none of its calls.
    XPCProxyAdapter(raw->remoteProxy([](const IpcError&) {})).getProtocolVersion([done = answered.completion()](std::int32_t) {
        done(true);
    });
    EXPECT_EQ(answered.answer(1), true);
    EXPECT_EQ(impostor.nextLine(), "version-asked");
    raw->invalidate();
}

TEST_F(DaemonLinkTest, TheEndpointAdmitsOnlyTheDaemon) {
    const auto handOver = [&] {
        auto raw = unpinnedConnection();
        Answers accepted;
        // The daemon side of the link is then given the listener's endpoint through an unpinned
        // connection, and the handover itself must be accepted.
        XPCProxyAdapter(raw->remoteProxy([](const IpcError&) {})).registerExtension(listener->endpoint(), accepted.completion());
        EXPECT_EQ(accepted.answer(1), true);
        raw->invalidate();
    };

    {
        // Got the endpoint from somewhere; signed, but as the application.
        DaemonProcess impostor({"--push", "identity,heartbeat,paused=1"}, XPC_TEST_IMPOSTOR);
        handOver();
        // The impostor connects to the endpoint and sees its health connection invalidated;
        // nothing it pushes reaches the delegate, the hooks or the heartbeat.
        EXPECT_EQ(impostor.lineStartingWith("health-invalidated"), "health-invalidated");
    }
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(hooks.read([&] { return identities.empty(); }));
    EXPECT_FALSE(listener->isHealthy());

    DaemonProcess daemon({"--push", "identity,heartbeat,paused=1"});
    // The same handover with the real daemon is admitted, and its pushes arrive.
    handOver();
    EXPECT_TRUE(waitForCall("paused true"));
    EXPECT_TRUE(waitForIdentity(instanceOf(daemon.pid())));
    EXPECT_TRUE(listener->isHealthy());
}

TEST_F(DaemonLinkTest, AStoppedDaemonEndsTheCallAtItsTimeLimit) {
    ExtensionDaemonConnection::Options options;
    // A 300 ms reply limit keeps the stalled-daemon wait short.
    options.replyTimeout = 300ms;
    auto extension = makeConnection(options);
    DaemonProcess daemon;
    EXPECT_EQ(registerWith(*extension), true);
    // The registration also asks the protocol version; were that question
    // still open when the daemon stops, its own limit, which began earlier,
    // would end the call below before the call's limit.
    const std::string matched =
        "Protocol version matched: " + std::to_string(XPCServiceIdentifiers::protocolVersion);
    ASSERT_TRUE(eventually([&] { return logged("xpc-connection", matched) > 0; }));

    // The daemon process is stopped rather than killed, so the call below gets no reply and no
    // connection loss.
    daemon.stop();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(reportStatus(*extension), false);
    // The call ends only at its own limit, at least 300 ms after it was sent.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    // The timeout is reported as one unavailability.
    EXPECT_EQ(unavailable.load(), 1);
    EXPECT_EQ(logged("xpc-connection", "No proxy for reportEndpointSecurityStatus - failing"), 0u);
    EXPECT_EQ(reportStatus(*extension), false);
    // The second call fails at once without a proxy, because the timed-out connection is treated
    // as unavailable.
    EXPECT_EQ(logged("xpc-connection", "No proxy for reportEndpointSecurityStatus - failing"), 1u)
        << "the stalled daemon counts as unavailable";
    // Resumes the stopped process before it is torn down.
    daemon.signal(SIGCONT);
}

TEST_F(DaemonLinkTest, StatusesAndWriteNoticesTravelAsTexts) {
    DaemonProcess daemon;
    // Every status case reaches the daemon as its raw text, in the order it was sent.
    for (const auto status : allCases<ExtensionRuntimeStatus>()) {
        EXPECT_EQ(reportStatus(*connection, status), true);
        EXPECT_EQ(daemon.nextLine(), "status " + std::string(rawValue(status)));
    }
    // A write notice carries the path as text, with nothing added.
    connection->notifyFileWrite("/home/user/.aws/credentials");
    EXPECT_EQ(daemon.nextLine(), "write /home/user/.aws/credentials");
}

} // namespace
