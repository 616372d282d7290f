// The extension link with its parts on several threads, as in the daemon:
// connections accepted and dropped at once, registrations racing the
// invalidation of the endpoint they replace, rule pushes triggered from
// many threads, and batches arriving on several connections at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "daemon/ExtensionDaemonDelegate.hpp"
#include "daemon/RulePush.hpp"
#include "daemon/database/SettingsRepository.hpp"
#include "daemon_core/link/ActivitySinks.hpp"
#include "daemon_core/link/ExtensionLinkFixture.hpp"
#include "foundation/coding/BinaryPlist.hpp"
#include "support/AsyncTestSupport.hpp"
#include "xpc/XPCProxyAdapter.hpp"
#include "xpc_link/LinkTestData.hpp"

using namespace pellmark;
using namespace pellmark::testing;
using namespace std::chrono_literals;

namespace {

// Accepts any peer identity and ignores the int argument, so the delegate takes every test client.
class AnyPeer final : public PeerRequirement {
public:
    bool isSatisfiedBy(const PeerIdentity&, int) const override { return true; }
    std::string description() const override { return "any peer"; }
};

// The remote interface is set before the connection is resumed, and the connection comes back
// resumed.
std::shared_ptr<IpcConnection> extensionClient(EventLoop& loop, const std::string& socketPath) {
    auto client = IpcConnection::toService(loop, socketPath);
    client->setRemoteInterface(ExtensionDaemonProtocol::interface());
    client->resume();
    return client;
}

// Sockets on threads of their own; the daemon's serial executor on others.
class ExtensionLinkConcurrencyTest : public ::testing::Test {
protected:
    // Both pools are stopped in the body, before any member is destroyed: the socket threads
    // first, then the daemon's.
    ~ExtensionLinkConcurrencyTest() override {
        sockets.stop();
        daemonThreads.stop();
    }

    // The daemon's serial executor, a queue on two threads of its own.
    IoThreads daemonThreads{2};
    const std::unique_ptr<Executor> daemonQueueOwner = daemonThreads.loop().makeQueue();
    // A reference into the owner declared just above, which the sleeper and every test use as the
    // daemon queue.
    Executor& daemonQueue = *daemonQueueOwner;
    std::shared_ptr<ContinuousSleeper> sleeper = std::make_shared<ContinuousSleeper>(daemonQueue);
    IoThreads sockets{4};
    TemporaryDirectory directory;
    // Inside the temporary directory, which is declared first and so exists by now.
    std::string socketPath = directory.path() + "/extension.sock";
};

TEST_F(ExtensionLinkConcurrencyTest, ConnectionsAcceptedAndDroppedAtOnceAreCountedExactly) {
    constexpr int clients = 24;
    ActivitySinks sinks;
    auto monitor = ExtensionHealthMonitor::create(connectorOn(sockets.loop()), daemonQueue, sleeper);
    auto delegate = ExtensionDaemonDelegate::create(sinks.dependencies(monitor), daemonQueue,
                                                    std::make_shared<AnyPeer>());
    // The socket is created with mode 0600, and the delegate is attached before the listener
    // resumes.
    auto listener = IpcListener::service(sockets.loop(), socketPath, {0600, std::nullopt});
    delegate->attach(*listener);
    listener->resume();

    std::vector<std::shared_ptr<IpcConnection>> connections;
    for (int i = 0; i < clients; ++i) {
        connections.push_back(extensionClient(sockets.loop(), socketPath));
        // One file-write notice from each client, so each connection has sent a message.
        XPCProxyAdapter(connections.back()->remoteProxy([](const IpcError&) {}))
            .notifyFileWrite("/file-" + std::to_string(i));
    }
    // All 24 notices reached the cache, so all 24 connections were accepted before the counts are
    // read.
    ASSERT_TRUE(eventually([&] { return sinks.cache->calls().size() == clients; }));
    EXPECT_EQ(delegate->connectionCount(), clients);

    // All clients drop together, so the delegate's removals overlap on the socket threads.
    for (const auto& connection : connections) connection->invalidate();
    ASSERT_TRUE(eventually([&] { return delegate->connectionCount() == 0; }));
    const auto state = delegate->connectionState();
    // The total keeps every connection ever accepted (24), while the current count falls to 0.
    EXPECT_EQ(state.totalConnections, clients);
    EXPECT_EQ(state.connectionCount, 0);
    listener->invalidate();
}

TEST_F(ExtensionLinkConcurrencyTest, AHeartbeatRunsWheneverAnEndpointIsRegistered) {
    // The heartbeat on virtual time driven here, the sockets on their threads.
    ManualExecutor heartbeat;
    auto monitor = ExtensionHealthMonitor::create(connectorOn(sockets.loop()), heartbeat,
                                                  std::make_shared<ContinuousSleeper>(heartbeat));
    auto current = std::make_unique<InProcessEndpoint>(sockets.loop());
    ASSERT_TRUE(monitor->registerEndpoint(current->endpoint()));
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        auto next = std::make_unique<InProcessEndpoint>(sockets.loop());
        // The extension restarts: its old endpoint goes away, a message to
        // it makes the monitor's connection fail on a socket thread while
        // the new registration runs here.
        current->close();
        monitor->requestEndpointSecurityRetry();
        ASSERT_TRUE(monitor->registerEndpoint(next->endpoint()));
        // Exactly one accept on the new endpoint, and one connection held by the monitor, so the
        // old one is not still counted.
        ASSERT_TRUE(eventually([&] { return next->acceptedCount() == 1; }));
        EXPECT_EQ(monitor->connectionCount(), 1);
        // Two seconds of virtual time, then up to 20 s of real time for the heartbeat to reach the
        // new endpoint.
        heartbeat.advance(2s);
        ASSERT_TRUE(eventually([&] { return next->received().count("heartbeat") >= 1; }, 20s))
            << "an endpoint is registered but no heartbeat runs";
        // The old endpoint is destroyed here, one round after it was closed.
        current = std::move(next);
    }
    monitor->shutdown();
}

TEST_F(ExtensionLinkConcurrencyTest, PushesTriggeredFromManyThreadsNeverInterleave) {
    testsupport::FileDatabase database;
    InProcessEndpoint extension(sockets.loop());
    auto monitor = ExtensionHealthMonitor::create(connectorOn(sockets.loop()), daemonQueue, sleeper);
    // Starts at 1, and 4 threads add 25 each, so the last push should carry 101 rules; the rule
    // source reads the counter whenever a push builds its rules.
    std::atomic<std::size_t> ruleCount{1};
    auto push = RulePush::create([&] { return makeTestRules(ruleCount.load()); },
                                 std::make_shared<SettingsRepository>(database.manager), monitor,
                                 daemonQueue, sleeper);
    ASSERT_TRUE(monitor->registerEndpoint(extension.endpoint()));

    std::vector<std::thread> triggers;
    for (int t = 0; t < 4; ++t) {
        triggers.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                ruleCount.fetch_add(1);
                push->run();
            }
        });
    }
    for (auto& thread : triggers) thread.join();
    const std::size_t finalCount = ruleCount.load();

    // The last push carries the rules as they were after the last trigger.
    ASSERT_TRUE(eventually([&] {
        const auto chunks = extension.received().chunks();
        return monitor->syncStatus() == ExtensionSyncStatus::synced && !chunks.empty() &&
               bplist::decode<std::vector<Rule>>(chunks.back()).size() == finalCount;
    }));
    const auto lines = extension.received().pushLines();
    const std::vector<std::string> sequence{"paused 0", "handling pending_allow pending_allow pending_block",
                                            "chunk 0/1", "complete"};
    // Every push writes the same four lines, so a push that begins before the previous one
    // completes breaks the position check below.
    ASSERT_EQ(lines.size() % sequence.size(), 0u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i], sequence[i % sequence.size()]) << "pushes interleaved at line " << i;
    }
    // 100 calls to run, but the test accepts as few as one push, so runs may be merged without
    // failing it.
    const std::size_t pushes = lines.size() / sequence.size();
    EXPECT_GE(pushes, 1u);
    EXPECT_LE(pushes, 100u);
    monitor->shutdown();
}

TEST_F(ExtensionLinkConcurrencyTest, BatchesOnSeveralConnectionsAreProcessedOneAtATimeInOrderPerConnection) {
    constexpr int clients = 6;
    constexpr int batchesEach = 8;
    constexpr int eventsEach = 5;
    ActivitySinks sinks;
    auto monitor = ExtensionHealthMonitor::create(connectorOn(sockets.loop()), daemonQueue, sleeper);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    // fetch_add returns the old value, so a nonzero result means another batch was still inside;
    // the 1 ms sleep widens the window for such an overlap.
    sinks.stream->onBatch = [&](const std::vector<ActivityEvent>&) {
        if (running.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(1ms);
        running.fetch_sub(1);
    };
    auto delegate = ExtensionDaemonDelegate::create(sinks.dependencies(monitor), daemonQueue,
                                                    std::make_shared<AnyPeer>());
    auto listener = IpcListener::service(sockets.loop(), socketPath, {0600, std::nullopt});
    delegate->attach(*listener);
    listener->resume();

    std::atomic<int> accepted{0};
    std::vector<std::shared_ptr<IpcConnection>> connections;
    for (int c = 0; c < clients; ++c) {
        connections.push_back(extensionClient(sockets.loop(), socketPath));
        XPCProxyAdapter proxy(connections.back()->remoteProxy([](const IpcError&) {}));
        for (int b = 0; b < batchesEach; ++b) {
            std::vector<ActivityEvent> batch;
            for (int e = 0; e < eventsEach; ++e) {
                ActivityEvent event = makeActivityEvent(0);
                event.targetPath = "/client-" + std::to_string(c) + "/batch-" + std::to_string(b);
                batch.push_back(event);
            }
            // Counts only answers that report success; 48 are expected, 6 clients times 8 batches.
            proxy.recordActivityBatch(bplist::encode(batch), [&](bool ok) {
                if (ok) ++accepted;
            });
        }
    }
    // A batch reaches the stream before its answer reaches the client.
    ASSERT_TRUE(eventually([&] {
        return sinks.stream->batches().size() == clients * batchesEach && accepted.load() == clients * batchesEach;
    })) << accepted.load() << " answered yes";
    EXPECT_FALSE(overlapped.load()) << "two batch runs overlapped";

    std::vector<int> nextBatch(clients, 0);
    for (const auto& batch : sinks.stream->batches()) {
        const std::string& target = batch.front().targetPath;
        // Parses "/client-<c>/batch-<b>": "/client-" is 8 characters and find('/', 1) finds the
        // second slash, so "/client-3/batch-7" gives substr(8, 1) = "3" and, after the last '-',
        // the number 7.
        const int client = std::stoi(target.substr(8, target.find('/', 1) - 8));
        const int number = std::stoi(target.substr(target.rfind('-') + 1));
        // Each client's batch numbers must come in as 0, 1, 2 and so on, whatever the interleaving
        // between clients.
        EXPECT_EQ(number, nextBatch[client]++) << "batches of one connection out of order";
    }
    // 6 × 8 × 5 = 240 events stored.
    EXPECT_EQ(sinks.storedCount(), clients * batchesEach * eventsEach);
    for (const auto& connection : connections) connection->invalidate();
    listener->invalidate();
}

} // namespace
