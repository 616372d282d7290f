// The health monitor against an extension endpoint served in this process
// over a real socket: registration and replacement, the daemon identity,
// the heartbeat on virtual time, invalidation, statuses, shutdown, and
// proxies bound to the registration they were made for.
#include <gtest/gtest.h>

#include "daemon/ExtensionHealthMonitor.hpp"
#include "daemon_core/link/ExtensionLinkFixture.hpp"
#include "platform/log/LogCapture.hpp"
#include "xpc/CurrentProcessIdentity.hpp"

using namespace pellmark;
using namespace pellmark::testing;
using namespace std::chrono_literals;

namespace {

// Fixture for the monitor tests. Members are built in order: the log capture exists before the
// monitor is made, and both endpoints exist before any test registers them. The monitor is
// declared last, so it is destroyed first.
class ExtensionHealthMonitorTest : public ::testing::Test, public ExtensionLinkFixture {
protected:
    // Passes no options, and these tests depend on the resulting heartbeat interval being two
    // seconds of virtual time.
    std::shared_ptr<ExtensionHealthMonitor> makeMonitor() {
        return ExtensionHealthMonitor::create(connectorOn(io), executor, sleeper);
    }
    std::vector<std::string> monitorLog() const { return capture.messages("extension-health"); }
    std::size_t logged(const std::string& message) const {
        const auto lines = monitorLog();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), message));
    }
    // Builds the identity line the recording endpoint should receive, from this process's pid and
    // pid version, in the format RecordingExtension::setDaemonIdentity records.
    static std::string identityLine() {
        const ProcessInstance self = CurrentProcessIdentity::pidAndVersion();
        return "identity " + std::to_string(self.pid) + " " + std::to_string(self.pidVersion);
    }

    log::LogCapture capture;
    InProcessEndpoint first{io};
    InProcessEndpoint second{io};
    std::shared_ptr<ExtensionHealthMonitor> monitor = makeMonitor();
};

TEST_F(ExtensionHealthMonitorTest, RegistrationConnectsAndSendsTheDaemonIdentityFirst) {
    EXPECT_EQ(monitor->syncStatus(), ExtensionSyncStatus::disconnected);
    EXPECT_EQ(monitor->connectionCount(), 0);

    // Registration is synchronous: the status and the connection count change before any socket
    // traffic.
    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    EXPECT_EQ(monitor->syncStatus(), ExtensionSyncStatus::connected);
    EXPECT_EQ(monitor->connectionCount(), 1);
    // The identity travels over the socket, so both loops must run until it arrives. It is the
    // only line received, because no heartbeat has fired yet.
    ASSERT_TRUE(runUntil([&] { return !first.received().lines().empty(); }));
    EXPECT_EQ(first.received().lines(), std::vector<std::string>{identityLine()});
    EXPECT_EQ(logged("Registered extension health endpoint"), 1u);
    EXPECT_EQ(logged("Heartbeat timer started"), 1u);
}

TEST_F(ExtensionHealthMonitorTest, HeartbeatLeavesOneIntervalAfterTheFirstRegistrationThenEveryInterval) {
    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    settle();
    // At 2s−1ns of virtual time no heartbeat has been sent; the single nanosecond that follows
    // reaches 2s and sends the first. Another 2s later the second one is sent.
    advance(2s - 1ns);
    settle();
    EXPECT_EQ(first.received().count("heartbeat"), 0u);
    advance(1ns);
    ASSERT_TRUE(runUntil([&] { return first.received().count("heartbeat") == 1; }));
    advance(2s);
    ASSERT_TRUE(runUntil([&] { return first.received().count("heartbeat") == 2; }));
}

TEST_F(ExtensionHealthMonitorTest, ASecondRegistrationReplacesTheFirstWithoutASecondHeartbeat) {
    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    settle();
    // Marking the current generation synced gives the second registration a synced status to
    // reset.
    monitor->markSynced(monitor->currentProxies().front().generation);
    ASSERT_EQ(monitor->syncStatus(), ExtensionSyncStatus::synced);

    ASSERT_TRUE(monitor->registerEndpoint(second.endpoint()));
    EXPECT_EQ(monitor->connectionCount(), 1);
    EXPECT_EQ(monitor->syncStatus(), ExtensionSyncStatus::connected) << "the new endpoint has no rules yet";
    settle();
    EXPECT_EQ(logged("Replaced stale extension connection"), 1u);
    // Replacement is logged, the registration line counts one stale connection, and the timer
    // start is logged only once, because the running timer carries on.
    EXPECT_EQ(logged("Registered extension health endpoint (replaced 1 stale)"), 1u);
    EXPECT_EQ(logged("Heartbeat timer started"), 1u);
    // The replaced connection's invalidation removes nothing.
    EXPECT_EQ(logged("Extension health connection invalidated, 1 remaining"), 1u);
    // After the old connection is invalidated, the count is still 1, because the replaced
    // connection was already gone from the set.
    EXPECT_EQ(monitor->connectionCount(), 1);

    advance(2s);
    ASSERT_TRUE(runUntil([&] { return second.received().count("heartbeat") == 1; }));
    advance(2s);
    ASSERT_TRUE(runUntil([&] { return second.received().count("heartbeat") == 2; }));
    // Only the new endpoint gets heartbeats; the replaced one got none in 4s.
    EXPECT_EQ(first.received().count("heartbeat"), 0u);
}

TEST_F(ExtensionHealthMonitorTest, RuntimeStatusSurvivesARegistrationOnlyWhenFullDiskAccessIsMissing) {
    const struct Case {
        ExtensionRuntimeStatus before;
        ExtensionRuntimeStatus after;
    } cases[] = {
        {ExtensionRuntimeStatus::fullDiskAccessNotGranted, ExtensionRuntimeStatus::fullDiskAccessNotGranted},
        {ExtensionRuntimeStatus::ready, ExtensionRuntimeStatus::unknown},
        {ExtensionRuntimeStatus::startupFailed, ExtensionRuntimeStatus::unknown},
        {ExtensionRuntimeStatus::unknown, ExtensionRuntimeStatus::unknown},
    };
    // The same endpoint is registered again in every case. Each registration sets the runtime
    // status to unknown unless it was fullDiskAccessNotGranted.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.before)));
        monitor->updateRuntimeStatus(c.before);
        EXPECT_EQ(monitor->runtimeStatus(), c.before);
        ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
        EXPECT_EQ(monitor->runtimeStatus(), c.after);
    }
    EXPECT_GE(logged("Extension runtime status updated: fullDiskAccessNotGranted"), 1u);
}

TEST_F(ExtensionHealthMonitorTest, MarkSyncedMovesOnlyAConnectedCurrentEndpoint) {
    // With nothing registered, any generation is ignored.
    monitor->markSynced(1);
    EXPECT_EQ(monitor->syncStatus(), ExtensionSyncStatus::disconnected);

    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    const std::uint64_t firstGeneration = monitor->currentProxies().front().generation;
    ASSERT_TRUE(monitor->registerEndpoint(second.endpoint()));
    // A generation taken before the replacement no longer matches, so the new endpoint stays
    // connected.
    monitor->markSynced(firstGeneration);
    EXPECT_EQ(monitor->syncStatus(), ExtensionSyncStatus::connected) << "a replaced endpoint's push marked the new one";

    monitor->markSynced(monitor->currentProxies().front().generation);
    EXPECT_EQ(monitor->syncStatus(), ExtensionSyncStatus::synced);
    EXPECT_EQ(logged("Extension marked as synced"), 1u);
    // Marking an endpoint that is already synced changes nothing and logs nothing.
    monitor->markSynced(monitor->currentProxies().front().generation);
    EXPECT_EQ(logged("Extension marked as synced"), 1u) << "already synced: nothing to log";
}

TEST_F(ExtensionHealthMonitorTest, AProxyOfAReplacedEndpointDropsItsMessagesAndSaysSo) {
    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    std::vector<std::string> failures;
    // The proxy is taken before the replacement, with a callback for failures.
    const auto stale = monitor->currentProxies([&](const std::string& why) { failures.push_back(why); });
    ASSERT_EQ(stale.size(), 1u);
    ASSERT_TRUE(monitor->registerEndpoint(second.endpoint()));
    settle();
    // Clears the identity lines so that only what this test sends is counted.
    first.received().clear();
    second.received().clear();

    // Two messages through the stale proxy: neither reaches either endpoint, and the failure
    // callback fires once.
    stale.front().proxy->setProtectionPaused(true);
    stale.front().proxy->syncComplete();
    settle();
    EXPECT_TRUE(first.received().lines().empty());
    EXPECT_TRUE(second.received().lines().empty()) << "a push begun for the old endpoint reached the new one";
    EXPECT_EQ(failures.size(), 1u) << "told once, however many messages it dropped";

    // Proxies taken after the replacement deliver to the new endpoint.
    const auto current = monitor->currentProxies();
    current.front().proxy->syncComplete();
    ASSERT_TRUE(runUntil([&] { return second.received().count("complete") == 1; }));
}

TEST_F(ExtensionHealthMonitorTest, LosingTheOnlyEndpointDisconnectsAndStopsTheHeartbeat) {
    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    settle();
    monitor->markSynced(monitor->currentProxies().front().generation);
    monitor->updateRuntimeStatus(ExtensionRuntimeStatus::ready);

    // Invalidates the listener and every connection it accepted.
    first.close();
    // The heartbeat in flight sees the connection interrupted; the next one
    // connects again and finds nobody behind the endpoint.
    advance(2s);
    settle();
    // The first tick only sees the interruption. The second tick, 2s later, fails to reach anyone
    // and removes the connection.
    EXPECT_EQ(monitor->connectionCount(), 1) << "an interruption alone removes nothing";
    advance(2s);
    ASSERT_TRUE(runUntil([&] { return monitor->connectionCount() == 0; }));
    EXPECT_EQ(monitor->syncStatus(), ExtensionSyncStatus::disconnected);
    // Losing the connection changes the sync status but not the runtime status.
    EXPECT_EQ(monitor->runtimeStatus(), ExtensionRuntimeStatus::ready) << "the runtime status is the extension's word";
    EXPECT_EQ(logged("Extension health connection invalidated, 0 remaining"), 1u);
    EXPECT_EQ(logged("Heartbeat timer stopped"), 1u);
    EXPECT_TRUE(monitor->currentProxies().empty());

    // No heartbeat runs without an endpoint; a new registration starts one.
    ASSERT_TRUE(monitor->registerEndpoint(second.endpoint()));
    // The second "started" line in the log comes from this registration.
    EXPECT_EQ(logged("Heartbeat timer started"), 2u);
    settle();
    advance(2s);
    ASSERT_TRUE(runUntil([&] { return second.received().count("heartbeat") == 1; }));
}

TEST_F(ExtensionHealthMonitorTest, RetryRequestReachesTheExtensionOrFailsWithoutOne) {
    // With no endpoint registered, the call fails and logs why.
    EXPECT_FALSE(monitor->requestEndpointSecurityRetry());
    EXPECT_EQ(logged("Cannot request Endpoint Security retry - no extension connected"), 1u);

    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    // With one endpoint, the request succeeds and the extension receives one retry line.
    EXPECT_TRUE(monitor->requestEndpointSecurityRetry());
    ASSERT_TRUE(runUntil([&] { return first.received().count("retry") == 1; }));
    EXPECT_EQ(logged("Requested Endpoint Security startup retry from 1 extension(s)"), 1u);
}

TEST_F(ExtensionHealthMonitorTest, ShutdownDropsEverythingAndRefusesLaterRegistrations) {
    ASSERT_TRUE(monitor->registerEndpoint(first.endpoint()));
    monitor->updateRuntimeStatus(ExtensionRuntimeStatus::fullDiskAccessNotGranted);
    settle();

    // Shutdown clears connections and sync status, and returns the runtime status to unknown even
    // though fullDiskAccessNotGranted was set just before.
    monitor->shutdown();
    EXPECT_EQ(monitor->connectionCount(), 0);
    EXPECT_EQ(monitor->syncStatus(), ExtensionSyncStatus::disconnected);
    EXPECT_EQ(monitor->runtimeStatus(), ExtensionRuntimeStatus::unknown);
    EXPECT_FALSE(monitor->registerEndpoint(second.endpoint()));
    EXPECT_EQ(logged("Cannot register extension - monitor is shut down"), 1u);
    EXPECT_EQ(logged("Extension health monitor shut down"), 1u);

    // 10s is five heartbeat intervals, and none of them sends anything.
    advance(10s);
    settle();
    EXPECT_EQ(first.received().count("heartbeat"), 0u);
    EXPECT_TRUE(second.received().lines().empty()) << "a refused registration made a connection";
    // The extension's report still counts after shutdown.
    monitor->updateRuntimeStatus(ExtensionRuntimeStatus::ready);
    EXPECT_EQ(monitor->runtimeStatus(), ExtensionRuntimeStatus::ready);
}

} // namespace
