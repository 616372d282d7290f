// The extension service's delegate with clients in this process over a real
// socket: connection counting as connections come and go, the one shared
// handler, and a peer that fails its check counted out again.
#include <gtest/gtest.h>

#include "daemon/ExtensionDaemonDelegate.hpp"
#include "daemon_core/link/ActivitySinks.hpp"
#include "daemon_core/link/ExtensionLinkFixture.hpp"
#include "platform/log/LogCapture.hpp"
#include "support/AsyncTestSupport.hpp"
#include "support/TemporaryDirectory.hpp"
#include "xpc/XPCProxyAdapter.hpp"

using namespace pellmark;
using namespace pellmark::testing;
using namespace std::chrono_literals;

namespace {

// Admits every peer, or none: these tests are about counting, not pinning.
class AdmitAll final : public PeerRequirement {
public:
    // Admits by default; `false` gives the refusing peer used in the last fixture test.
    explicit AdmitAll(bool admit = true) : admit_(admit) {}
    bool isSatisfiedBy(const PeerIdentity&, int) const override { return admit_; }
    std::string description() const override { return admit_ ? "any peer" : "no peer"; }

private:
    bool admit_;
};

class ExtensionDaemonDelegateTest : public ::testing::Test, public ExtensionLinkFixture {
protected:
    // Invalidates the listener when each test ends.
    ~ExtensionDaemonDelegateTest() override { listener->invalidate(); }

    // The manual clock's function makes connection times, and so the logged uptimes, follow
    // `clock.advance`. The delegate is attached before the listener resumes, so it is in place for
    // the first connection.
    std::shared_ptr<ExtensionDaemonDelegate> serve(std::shared_ptr<const PeerRequirement> requirement) {
        auto made = ExtensionDaemonDelegate::create(sinks.dependencies(monitor), executor, std::move(requirement),
                                                    clock.function());
        made->attach(*listener);
        listener->resume();
        return made;
    }
    // A client like the extension's: it connects with its first message.
    std::shared_ptr<IpcConnection> connectAndWrite(const std::string& path) {
        auto client = IpcConnection::toService(io, socketPath);
        client->setRemoteInterface(ExtensionDaemonProtocol::interface());
        client->resume();
        // The first message is a file write, which the handler turns into "invalidate <path>" on
        // the recording cache. Failures on this proxy only bump `clientErrors`.
        XPCProxyAdapter(client->remoteProxy([this](const IpcError&) { ++clientErrors; })).notifyFileWrite(path);
        return client;
    }
    // Counts exact whole-line matches under the delegate's tag, so the tests can require each
    // announcement exactly once.
    std::size_t logged(const std::string& line) const {
        const auto lines = capture.messages("extension-delegate");
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    TemporaryDirectory directory;
    std::string socketPath = directory.path() + "/extension.sock";
    std::shared_ptr<IpcListener> listener = IpcListener::service(io, socketPath, {0600, std::nullopt});
    ActivitySinks sinks;
    std::shared_ptr<ExtensionHealthMonitor> monitor = ExtensionHealthMonitor::create(connectorOn(io), executor, sleeper);
    ManualClock clock;
    log::LogCapture capture;
    int clientErrors = 0;
};

TEST_F(ExtensionDaemonDelegateTest, TheFirstConnectionIsCountedAndAnnounced) {
    auto delegate = serve(std::make_shared<AdmitAll>());
    // Before any connection, the state equals a default one.
    EXPECT_EQ(delegate->connectionState(), ConnectionTrackingState{});

    auto client = connectAndWrite("/a");
    // The cache's one call shows the handler served the write, so by then the connection has been
    // accepted and counted.
    ASSERT_TRUE(runUntil([&] { return sinks.cache->calls().size() == 1; }));
    // `lastConnectedAt` equals `clock.now()` because the clock was never advanced.
    EXPECT_EQ(delegate->connectionState(),
              (ConnectionTrackingState{.connectionCount = 1, .lastConnectedAt = clock.now(), .totalConnections = 1}));
    EXPECT_EQ(logged("Extension XPC connection from UID: " + std::to_string(::geteuid())), 1u);
    EXPECT_EQ(logged("Set code signing requirement for Extension connection"), 1u);
    EXPECT_EQ(logged("Extension XPC connection accepted and resumed"), 1u);
    client->invalidate();
}

TEST_F(ExtensionDaemonDelegateTest, ARestartedExtensionIsDisconnectedUntilItsNewConnection) {
    auto delegate = serve(std::make_shared<AdmitAll>());
    auto old = connectAndWrite("/a");
    ASSERT_TRUE(runUntil([&] { return delegate->connectionCount() == 1; }));
    // Three seconds pass between acceptance and the disconnect, and the log line reports them as
    // "3s uptime".
    clock.advance(3s);
    old->invalidate();
    ASSERT_TRUE(runUntil([&] { return delegate->connectionCount() == 0; }));
    EXPECT_EQ(logged("Extension disconnected after 3s uptime (connection #1 since daemon start)"), 1u);

    auto restarted = connectAndWrite("/b");
    ASSERT_TRUE(runUntil([&] { return delegate->connectionCount() == 1; }));
    // The current count fell to 0 and rose again, while the total keeps counting: 1 + 1 = 2.
    EXPECT_EQ(delegate->connectionState().totalConnections, 2);
    restarted->invalidate();
}

TEST_F(ExtensionDaemonDelegateTest, ANewConnectionBeforeTheOldOneEndsKeepsTheExtensionConnected) {
    auto delegate = serve(std::make_shared<AdmitAll>());
    auto old = connectAndWrite("/a");
    ASSERT_TRUE(runUntil([&] { return delegate->connectionCount() == 1; }));
    // Acceptance times are 0s for the old connection and 10s for the fresh one; the old one ends
    // at 15s. The logged uptime is 15 − 10 = 5s, measured from the fresh one.
    clock.advance(10s);
    auto fresh = connectAndWrite("/b");
    ASSERT_TRUE(runUntil([&] { return delegate->connectionCount() == 2; }));
    clock.advance(5s);
    old->invalidate();
    ASSERT_TRUE(runUntil([&] { return delegate->connectionCount() == 1; }));
    // The uptime counts from the latest acceptance, the number is the total.
    EXPECT_EQ(logged("Extension disconnected after 5s uptime (connection #2 since daemon start)"), 1u);
    fresh->invalidate();
}

TEST_F(ExtensionDaemonDelegateTest, EveryConnectionIsServedByTheOneHandler) {
    auto delegate = serve(std::make_shared<AdmitAll>());
    auto first = connectAndWrite("/first");
    auto second = connectAndWrite("/second");
    // Both writes land on the same cache through the one handler. They are sorted because the two
    // connections may be served in either order.
    ASSERT_TRUE(runUntil([&] { return sinks.cache->calls().size() == 2; }));
    auto calls = sinks.cache->calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"invalidate /first", "invalidate /second"}));
    EXPECT_EQ(delegate->connectionCount(), 2);
    first->invalidate();
    second->invalidate();
}

TEST_F(ExtensionDaemonDelegateTest, APeerThatFailsItsCheckIsCountedOutAndNeverHeard) {
    auto delegate = serve(std::make_shared<AdmitAll>(false));
    auto client = connectAndWrite("/a");
    // A refused peer still adds to the total but leaves the current count at 0.
    ASSERT_TRUE(runUntil([&] {
        const auto state = delegate->connectionState();
        return state.totalConnections == 1 && state.connectionCount == 0;
    }));
    std::optional<std::int32_t> version;
    // A call that expects a reply shows the refused connection is closed: its error handler fires
    // instead.
    XPCProxyAdapter(client->remoteProxy([this](const IpcError&) { ++clientErrors; }))
        .getProtocolVersion([&](std::int32_t answer) { version = answer; });
    ASSERT_TRUE(runUntil([&] { return clientErrors == 1; }));
    // After settling, no reply arrived late and no message from the refused peer reached the
    // cache.
    settle();
    EXPECT_FALSE(version.has_value());
    EXPECT_TRUE(sinks.cache->calls().empty()) << "a message of a refused peer was delivered";
}

TEST(ExtensionDaemonDelegateCreationTest, RefusesToServeWithoutAPeerRequirement) {
    ManualExecutor executor;
    // Empty dependencies and a null requirement make creation throw, before any serving.
    EXPECT_THROW(ExtensionDaemonDelegate::create({}, executor, nullptr), std::invalid_argument);
}

} // namespace
