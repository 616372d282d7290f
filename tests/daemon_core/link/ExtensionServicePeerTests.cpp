// The extension service end to end with real processes: extension_link_peer
// (signed as the extension by the build) connects as the extension does,
// registers its health endpoint, sends a batch and its status and asks the
// version; the daemon's delegate, handler, health monitor and rule push run
// in this process. A peer signed as something else, or the extension's own
// code run by another user, is refused before any of its messages counts.
#include <gtest/gtest.h>

#include <unistd.h>

#include "daemon/ExtensionDaemonDelegate.hpp"
#include "daemon/ExtensionPeerRequirement.hpp"
#include "daemon/RulePush.hpp"
#include "daemon/database/SettingsRepository.hpp"
#include "daemon_core/link/ActivitySinks.hpp"
#include "daemon_core/link/ExtensionLinkFixture.hpp"
#include "platform/log/LogCapture.hpp"
#include "support/ChildProcess.hpp"
#include "support/ReachableProgramCopy.hpp"
#include "xpc_link/LinkTestData.hpp"
#include "xpc_link/LinkTestSupport.hpp"

using namespace pellmark;
using namespace pellmark::testing;
using namespace std::chrono_literals;

namespace {

// User and group that the second refusal case runs the extension's copy as.
constexpr uid_t nobodyUser = 65534;
constexpr gid_t nobodyGroup = 65534;

// Members are built in order: listener, sinks, requirement, monitor, push, delegate. The monitor
// and the delegate check peers against the same requirement.
class ExtensionServicePeerTest : public ::testing::Test, public ExtensionLinkFixture {
protected:
    ExtensionServicePeerTest() {
        // The delegate attaches before resume, so the listener takes connections only once the
        // delegate is in place.
        delegate->attach(*listener);
        listener->resume();
    }
    // Stops the listener before the members it serves are destroyed.
    ~ExtensionServicePeerTest() override { listener->invalidate(); }

    // Reads the peer's lines until `done` holds for them.
    bool readUntil(ChildProcess& peer, const std::function<bool(const std::vector<std::string>&)>& done) {
        // Drains every line available, waiting up to 1ms for each, into the shared lines vector.
        // Lines add up across calls, so each case clears them first.
        return runUntil([&] {
            while (const auto line = peer.readLine(1ms)) lines.push_back(*line);
            return done(lines);
        });
    }
    static bool has(const std::vector<std::string>& all, const std::string& line) {
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // The peer's answers to its four calls, in order.
    std::vector<std::string> answers() const {
        // Keeps the lines that start with one of the four answer prefixes, in the order they
        // arrived.
        std::vector<std::string> found;
        for (const auto& line : lines) {
            for (const char* call : {"registered ", "batch ", "status ", "version "}) {
                if (line.rfind(call, 0) == 0) found.push_back(line);
            }
        }
        return found;
    }

    TemporaryDirectory directory{FolderAccess::everyone};
    std::string socketPath = directory.path() + "/dev.dromlex.tolvane.daemon.extension";
    // Open to every user, so that the delegate's own check is what refuses
    // a stranger, not the socket file's mode.
    std::shared_ptr<IpcListener> listener = IpcListener::service(io, socketPath, {0666, std::nullopt});
    ActivitySinks sinks;
    std::shared_ptr<const PeerRequirement> requirement = extensionPeerRequirement(buildCodeSigning());
    std::shared_ptr<ExtensionHealthMonitor> monitor = ExtensionHealthMonitor::create(
        connectorOn(io), executor, sleeper, {.heartbeatInterval = 2s, .extensionRequirement = requirement});
    // The push's rule source returns two test rules; the first test expects them to arrive as the
    // single chunk 0/1.
    std::shared_ptr<RulePush> push =
        RulePush::create([] { return makeTestRules(2); }, std::make_shared<SettingsRepository>(sinks.world.database.manager),
                         monitor, executor, sleeper);
    std::shared_ptr<ExtensionDaemonDelegate> delegate = ExtensionDaemonDelegate::create(
        sinks.dependencies(monitor, [push = push] { push->run(); }), executor, requirement);
    std::vector<std::string> lines;
    log::LogCapture capture;
};

TEST_F(ExtensionServicePeerTest, TheSignedExtensionRegistersReportsAndReceivesItsRules) {
    if (::geteuid() != 0) GTEST_SKIP() << "the extension runs as root";
    ChildProcess peer(EXTENSION_LINK_PEER, {socketPath});
    // Waits for both the last answer and the end of the rule push, since the two arrive
    // independently.
    ASSERT_TRUE(readUntil(peer, [](const auto& all) { return has(all, "version 3") && has(all, "complete"); }));
    EXPECT_EQ(answers(), (std::vector<std::string>{"registered yes", "batch yes", "status yes", "version 3"}));

    const auto answered = answers();
    std::vector<std::string> health;
    // Every line that is not an answer came through the health endpoint. The identity must come
    // first, then the push in its fixed order.
    for (const auto& line : lines) {
        if (!has(answered, line)) health.push_back(line);
    }
    ASSERT_FALSE(health.empty());
    EXPECT_EQ(health.front().rfind("identity ", 0), 0u) << "the daemon's identity comes before its rules";
    EXPECT_EQ(std::vector<std::string>(health.begin() + 1, health.end()),
              (std::vector<std::string>{"paused 0", "handling pending_allow pending_allow pending_block", "chunk 0/1",
                                        "complete"}));

    // Syncing and storing finish on the daemon side after the peer has already seen "complete", so
    // this waits for both.
    ASSERT_TRUE(runUntil([&] {
        return monitor->syncStatus() == ExtensionSyncStatus::synced && sinks.stream->eventCount() == 1;
    }));
    EXPECT_EQ(sinks.stream->batches().front().front().targetPath, "/home/user/file-0");
    EXPECT_EQ(monitor->runtimeStatus(), ExtensionRuntimeStatus::ready);
    EXPECT_EQ(delegate->connectionCount(), 1);

    // The heartbeat reaches the process behind the endpoint.
    advance(2s);
    ASSERT_TRUE(readUntil(peer, [](const auto& all) { return has(all, "heartbeat"); }));
}

TEST_F(ExtensionServicePeerTest, AnyoneElseIsRefusedBeforeAnyOfItsMessagesCounts) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a peer as another user needs root";
    // A copy of the extension's program placed where another user can run it.
    const ReachableProgramCopy extensionCopy(EXTENSION_LINK_PEER);
    const struct Case {
        const char* name;
        std::string program;
        std::optional<uid_t> uid;
    } cases[] = {
        {"code signed as the application", EXTENSION_LINK_IMPOSTOR, std::nullopt},
        {"the extension's code run by another user", extensionCopy.path(), nobodyUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        capture.clear();
        // The total must grow, showing that the peer did connect and was refused, not that it
        // failed to reach the socket.
        const std::int64_t acceptedBefore = delegate->connectionState().totalConnections;
        // A user and group are set only for the case that has a uid.
        ChildProcess peer(c.program, {socketPath}, c.uid, c.uid ? std::optional<gid_t>(nobodyGroup) : std::nullopt);
        ASSERT_TRUE(readUntil(peer, [](const auto& all) { return has(all, "version error"); }));
        EXPECT_EQ(answers(),
                  (std::vector<std::string>{"registered error", "batch error", "status error", "version error"}));
        // The refused connection is dropped.
        ASSERT_TRUE(runUntil([&] { return delegate->connectionCount() == 0; }));
        EXPECT_GT(delegate->connectionState().totalConnections, acceptedBefore);
        EXPECT_EQ(monitor->connectionCount(), 0) << "a refused peer registered a health endpoint";
        EXPECT_EQ(sinks.stream->eventCount(), 0u) << "a refused peer's activity was taken";
        EXPECT_EQ(monitor->runtimeStatus(), ExtensionRuntimeStatus::unknown);
        // The ipc log shows that the refusal came from the peer check.
        const auto ipc = capture.messages("ipc");
        EXPECT_TRUE(std::any_of(ipc.begin(), ipc.end(),
                                [](const std::string& line) { return line.rfind("Refused peer", 0) == 0; }));
    }
}

} // namespace
