// The application service's delegate with a client in this process over a
// real socket: the connection's handler is made on its first message, for
// the connecting user's home directory, gets the stream proxy once and
// serves every later message; an invalidated connection leaves the table
// and its handler drops its streams. (An accepted connection whose peer goes
// away is invalidated, never interrupted, so the interruption path cannot
// be reached over a socket.) Pushes a client does not read are dropped at
// the connection's queue bound, counted, and logged once, while the
// delegate goes on serving.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "daemon/ApplicationPeerRequirement.hpp"
#include "daemon/DaemonDelegate.hpp"
#include "daemon_core/link/ExtensionLinkFixture.hpp"
#include "platform/log/LogCapture.hpp"
#include "support/RecordedCalls.hpp"
#include "support/TemporaryDirectory.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

const IpcInterface& pingInterface() {
    static const IpcInterface interface("TestApplicationRequests",
                                        {SelectorDescription::withReply("ping:", {{ArgumentKind::text}},
                                                                        {{ArgumentKind::text}})});
    return interface;
}

const IpcInterface& streamInterface() {
    static const IpcInterface interface("TestApplicationStream",
                                        {SelectorDescription::oneWay("event:"),
                                         SelectorDescription::oneWay("bulk:", {{ArgumentKind::data}})});
    return interface;
}

// Answers "ping:" with "pong <text>" and records what the delegate tells it.
class RecordingAppHandler final : public AppConnectionHandler {
public:
    void receive(IpcMessage message) override {
        calls_.note(message.selector);
        message.reply->send({IpcArgument::text("pong " + *message.arguments.at(0).asText())});
    }
    void setAppStreamProxy(RemoteProxy proxy) override {
        calls_.note("setAppStreamProxy");
        stream.emplace(std::move(proxy));
    }
    void clearAppStreamProxy() override { calls_.note("clearAppStreamProxy"); }

    std::vector<std::string> calls() const { return calls_.all(); }

    // The stream proxy as the delegate set it; the tests' sockets are served
    // by the test thread only.
    std::optional<RemoteProxy> stream;

private:
    RecordedCalls calls_;
};

class RecordingHandlerFactory final : public AppConnectionHandlerFactory {
public:
    const IpcInterface& exportedInterface() const override { return pingInterface(); }
    const IpcInterface& remoteInterface() const override { return streamInterface(); }
    std::shared_ptr<AppConnectionHandler> makeHandler(std::string clientHomeDirectory) override {
        homes.push_back(std::move(clientHomeDirectory));
        handlers.push_back(std::make_shared<RecordingAppHandler>());
        return handlers.back();
    }

    std::vector<std::string> homes;
    std::vector<std::shared_ptr<RecordingAppHandler>> handlers;
};

class AdmitsEveryPeer final : public PeerRequirement {
public:
    bool isSatisfiedBy(const PeerIdentity&, int) const override { return true; }
    std::string description() const override { return "any peer"; }
};

class DaemonDelegateTest : public ::testing::Test, public ExtensionLinkFixture {
protected:
    DaemonDelegateTest() {
        delegate->attach(*listener);
        listener->resume();
    }
    ~DaemonDelegateTest() override { listener->invalidate(); }

    std::shared_ptr<IpcConnection> connect() { return connect(io); }
    std::shared_ptr<IpcConnection> connect(EventLoop& loop) {
        auto client = IpcConnection::toService(loop, socketPath);
        client->setRemoteInterface(pingInterface());
        client->setExportedInterface(streamInterface());
        client->resume();
        return client;
    }
    // The answer to one "ping:", or empty when none came.
    // `clientLoop` is served here as well while the answer is awaited, and
    // never again after.
    std::string ping(IpcConnection& client, const std::string& text, EventLoop* clientLoop = nullptr) {
        std::string answer;
        bool failed = false;
        client.remoteProxy([&](const IpcError&) { failed = true; })
            .call("ping:", {IpcArgument::text(text)}, [&](IpcArguments reply) { answer = *reply.at(0).asText(); });
        runUntil([&] {
            if (clientLoop) clientLoop->poll();
            return failed || !answer.empty();
        });
        return answer;
    }

    TemporaryDirectory directory;
    std::string socketPath = directory.path() + "/application.sock";
    // Small, so that a client that does not read fills it at once.
    static constexpr std::size_t queueBound = 4;
    std::shared_ptr<IpcListener> listener =
        IpcListener::service(io, socketPath, {0600, std::nullopt}, IpcConnectionLimits{.maxQueuedMessages = queueBound});
    std::shared_ptr<RecordingHandlerFactory> factory = std::make_shared<RecordingHandlerFactory>();
    // The application's own check, with any code and the running user in
    // the group, so that it passes as root or not.
    // What paces the log line of dropped pushes.
    ContinuousClock::time_point clockNow{};
    std::shared_ptr<DaemonDelegate> delegate = DaemonDelegate::create(
        factory,
        std::make_shared<ApplicationPeerRequirement>(std::make_shared<AdmitsEveryPeer>(), ::getgid(),
                                                     [](uid_t, gid_t) { return true; }),
        [this] { return clockNow; });
    log::LogCapture capture;
};

TEST_F(DaemonDelegateTest, TheFirstMessageMakesTheHandlerForTheUsersHomeAndLaterOnesReuseIt) {
    const auto home = resolveHomeDirectory(::getuid());
    if (!home) GTEST_SKIP() << "the running user has no home directory";
    auto client = connect();
    EXPECT_EQ(ping(*client, "one"), "pong one");
    EXPECT_EQ(ping(*client, "two"), "pong two");

    EXPECT_EQ(factory->homes, std::vector<std::string>{*home});
    ASSERT_EQ(factory->handlers.size(), 1u);
    EXPECT_EQ(factory->handlers[0]->calls(), (std::vector<std::string>{"setAppStreamProxy", "ping:", "ping:"}));
    EXPECT_EQ(delegate->activeConnectionCount(), 1u);

    // Announced once, when the peer is checked, and let in.
    const auto lines = capture.messages("DaemonDelegate");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "App XPC connection from UID: " + std::to_string(::getuid())), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("Rejecting"); }),
              0);
    client->invalidate();
}

TEST_F(DaemonDelegateTest, AnInvalidatedConnectionLeavesTheTableAndItsHandlerDropsItsStreams) {
    if (!resolveHomeDirectory(::getuid())) GTEST_SKIP() << "the running user has no home directory";
    auto kept = connect();
    auto dropped = connect();
    ASSERT_EQ(ping(*kept, "kept"), "pong kept");
    ASSERT_EQ(ping(*dropped, "dropped"), "pong dropped");
    ASSERT_EQ(factory->handlers.size(), 2u);
    EXPECT_EQ(delegate->activeConnectionCount(), 2u);

    dropped->invalidate();
    ASSERT_TRUE(runUntil([&] { return delegate->activeConnectionCount() == 1; }));
    EXPECT_EQ(factory->handlers[1]->calls(),
              (std::vector<std::string>{"setAppStreamProxy", "ping:", "clearAppStreamProxy"}));
    // The other connection is untouched and still served by its handler.
    EXPECT_EQ(ping(*kept, "again"), "pong again");
    EXPECT_EQ(factory->handlers[0]->calls(), (std::vector<std::string>{"setAppStreamProxy", "ping:", "ping:"}));
    kept->invalidate();
    ASSERT_TRUE(runUntil([&] { return delegate->activeConnectionCount() == 0; }));
}

TEST_F(DaemonDelegateTest, PushesAClientDoesNotReadAreDroppedCountedAndLoggedOnceWhileOthersAreServed) {
    if (!resolveHomeDirectory(::getuid())) GTEST_SKIP() << "the running user has no home directory";
    EventLoop stalledLoop; // served only for the first ping: the client never reads again
    auto stalled = connect(stalledLoop);
    ASSERT_EQ(ping(*stalled, "first", &stalledLoop), "pong first");
    ASSERT_EQ(factory->handlers.size(), 1u);
    ASSERT_TRUE(factory->handlers[0]->stream);

    // Sent before the loop serves the connection: the first ones take the
    // queue's places, the rest find it full. A megabyte each, far more in
    // all than the socket's buffer holds.
    constexpr std::size_t pushes = 40;
    for (std::size_t i = 0; i < pushes; ++i) {
        factory->handlers[0]->stream->send("bulk:", {IpcArgument::data(Bytes(1 << 20, 'x'))});
    }
    ASSERT_TRUE(runUntil([&] { return delegate->droppedPushCount() == pushes - queueBound; }))
        << delegate->droppedPushCount();

    // Another connection is served as before.
    auto other = connect();
    EXPECT_EQ(ping(*other, "other"), "pong other");
    EXPECT_EQ(delegate->droppedPushCount(), pushes - queueBound);
    const auto dropLines = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : capture.messages("DaemonDelegate")) {
            if (line.find("dropped") != std::string::npos) lines.push_back(line);
        }
        return lines;
    };
    ASSERT_EQ(dropLines().size(), 1u) << "one line for the first drop, the next a minute later at the earliest";
    EXPECT_TRUE(dropLines()[0].starts_with("App stream pushes dropped: 1 so far")) << dropLines()[0];
    EXPECT_NE(dropLines()[0].find("queue is full"), std::string::npos) << dropLines()[0];

    // A minute on, the next drop is said with the running count. (What the
    // socket took meanwhile may have made room for a few.)
    clockNow += RateLimitedCounter::interval;
    for (std::size_t i = 0; i < pushes; ++i) {
        factory->handlers[0]->stream->send("bulk:", {IpcArgument::data(Bytes(1 << 20, 'x'))});
    }
    ASSERT_TRUE(runUntil([&] { return dropLines().size() == 2; }));
    EXPECT_TRUE(dropLines()[1].starts_with("App stream pushes dropped: " + std::to_string(pushes - queueBound + 1) +
                                           " so far"))
        << dropLines()[1];
    other->invalidate();
    stalled->invalidate();
}

} // namespace
