// A client in the test process against ipc_test_peer serving the test
// service in its own process, over a real socket.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/ipc/IpcListener.hpp"
#include "platform/ipc/IpcTestSupport.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// Runs ipc_test_peer as a separate server process on a socket in a temporary directory, points a
// client at it through IpcFixture's event loop, and checks how the connection behaves end to end.
// The behaviours checked are ordering, large payloads, absent versus empty data, server death, an
// unreachable service, reconnection, timeouts, bounded send queues, handed-over endpoints and
// replies that never come. Each test starts the server before connecting, except the
// unreachable-service test, which has none. Handlers update shared CallOutcome and
// ConnectionEvents objects while runUntil turns the loop, and the test then reads the counts.
class IpcConnectionTest : public ::testing::Test, public IpcFixture {
protected:
    // Blocks until the child prints "ready", so the socket exists before any client connects; a
    // different first line only records a failure, and the process is still returned.
    std::unique_ptr<ChildProcess> startServer() {
        auto server = std::make_unique<ChildProcess>(peerProgram, std::vector<std::string>{"serve", socketPath});
        EXPECT_EQ(server->readLine(), "ready");
        return server;
    }

    // Declared before socketPath because members initialise in declaration order and socketPath
    // reads directory.path().
    TemporaryDirectory directory{FolderAccess::everyone};
    std::string socketPath = directory.path() + "/service.sock";
    // Shared so that the handlers serviceClient installs, which capture it by value, keep the
    // counters alive.
    std::shared_ptr<ConnectionEvents> events = std::make_shared<ConnectionEvents>();
};

TEST_F(IpcConnectionTest, DeliversTenThousandOneWayMessagesInOrder) {
    auto server = startServer();
    auto connection = serviceClient(socketPath, events);
    int sendErrors = 0;
    auto proxy = connection->remoteProxy([&](const IpcError&) { ++sendErrors; });
    for (std::int64_t i = 0; i < 10000; ++i) {
        // Each message carries 16 bytes all equal to the low byte of i, plus i itself; ten
        // thousand of them make 10000 × 16 = 160000 data bytes, the figure expected in the
        // summary's third field.
        proxy.send("record:index:", {IpcArgument::data(Bytes(16, static_cast<std::uint8_t>(i))), IpcArgument::int64(i)});
    }
    // Issued after all the one-way sends on the same connection, so the summary counts what was
    // delivered before it.
    auto summary = call(connection, "summaryWithReply:", {});
    ASSERT_TRUE(runUntil([&] { return summary->ended(); }));
    ASSERT_EQ(summary->replies, 1) << summary->errorText;
    EXPECT_EQ(summary->reply[0].asInteger(), 10000);
    EXPECT_EQ(summary->reply[1].asBoolean(), true);
    EXPECT_EQ(summary->reply[2].asInteger(), 160000);
    EXPECT_EQ(sendErrors, 0);
    // Neither handler may have run: the connection stayed up for the whole burst.
    EXPECT_EQ(events->interruptions + events->invalidations, 0);
}

TEST_F(IpcConnectionTest, LargeChunksArriveWholeAndInOrder) {
    auto server = startServer();
    auto connection = serviceClient(socketPath, events);
    // Four 4 MiB payloads, each with its own seed, so a swapped or truncated chunk compares
    // unequal with the pattern it should match.
    constexpr int chunks = 4;
    std::vector<Bytes> received;
    int errors = 0;
    auto proxy = connection->remoteProxy([&](const IpcError&) { ++errors; });
    for (int i = 0; i < chunks; ++i) {
        proxy.call("echo:", {IpcArgument::data(patternBytes(4 * 1024 * 1024, static_cast<std::uint8_t>(i)))},
                   [&](IpcArguments reply) { received.push_back(*reply[0].asData()); });
    }
    // A 60-second limit instead of the default 15, for 16 MiB going each way; the condition also
    // ends once errors account for the missing replies.
    ASSERT_TRUE(runUntil([&] { return received.size() + errors == chunks; }, std::chrono::seconds(60)));
    ASSERT_EQ(errors, 0);
    // received is filled in reply order, so received[i] matching chunk i shows that the replies
    // came back in call order.
    for (int i = 0; i < chunks; ++i) {
        EXPECT_TRUE(received[i] == patternBytes(4 * 1024 * 1024, static_cast<std::uint8_t>(i))) << "chunk " << i;
    }
}

TEST_F(IpcConnectionTest, AbsentAndEmptyDataStayDistinct) {
    auto server = startServer();
    auto connection = serviceClient(socketPath, events);
    // An absent argument and a zero-length data argument must come back as different things:
    // absent stays absent, and empty comes back as non-null, empty Bytes.
    auto absent = call(connection, "echo:", {IpcArgument::absent()});
    auto empty = call(connection, "echo:", {IpcArgument::data({})});
    ASSERT_TRUE(runUntil([&] { return absent->ended() && empty->ended(); }));
    ASSERT_EQ(absent->replies + empty->replies, 2);
    EXPECT_TRUE(absent->reply[0].isAbsent());
    // ASSERT rather than EXPECT, so the dereference on the next line never touches a null pointer.
    ASSERT_NE(empty->reply[0].asData(), nullptr);
    EXPECT_TRUE(empty->reply[0].asData()->empty());
}

TEST_F(IpcConnectionTest, ServerKilledMidCallFailsTheCallOnceAndInterrupts) {
    auto server = startServer();
    auto connection = serviceClient(socketPath, events);
    // Keeps the server busy far longer than the test waits, so the kill lands while this call is
    // outstanding.
    auto busy = call(connection, "sleepFor:", {IpcArgument::int64(60000)});
    // Queued behind the busy call on the server's serial queue.
    auto queued = call(connection, "echo:", {IpcArgument::data({1})});
    std::optional<std::string> line;
    // Polls the child's output with a 1 ms read between loop turns until a line arrives;
    // "sleeping" shows that the busy call reached the server.
    ASSERT_TRUE(runUntil([&] { return (line = server->readLine(std::chrono::milliseconds(1))).has_value(); }));
    ASSERT_EQ(line, "sleeping");
    server->kill();
    // Waits for both outstanding calls and the interruption; the drain that follows runs anything
    // already ready, so a duplicate error or a second interruption would show in the counts.
    ASSERT_TRUE(runUntil([&] { return busy->ended() && queued->ended() && events->interruptions > 0; }));
    drain();
    EXPECT_EQ(busy->replies, 0);
    EXPECT_EQ(busy->errors, 1);
    EXPECT_EQ(busy->error, IpcError::Code::interrupted);
    EXPECT_EQ(queued->errors, 1);
    EXPECT_EQ(events->interruptions, 1);
    EXPECT_EQ(events->invalidations, 0);
}

TEST_F(IpcConnectionTest, UnreachableServiceInvalidatesAndEveryLaterCallFails) {
    // No server is started, so nothing listens at socketPath: the connection invalidates once, and
    // both the first call and the later one fail with invalidated.
    auto connection = serviceClient(socketPath, events);
    auto first = call(connection, "echo:", {IpcArgument::absent()});
    ASSERT_TRUE(runUntil([&] { return first->ended(); }));
    auto second = call(connection, "summaryWithReply:", {});
    ASSERT_TRUE(runUntil([&] { return second->ended(); }));
    drain();
    for (const auto& outcome : {first, second}) {
        EXPECT_EQ(outcome->replies, 0);
        EXPECT_EQ(outcome->errors, 1);
        EXPECT_EQ(outcome->error, IpcError::Code::invalidated);
    }
    EXPECT_EQ(events->invalidations, 1);
    EXPECT_EQ(events->interruptions, 0);
}

TEST_F(IpcConnectionTest, ReconnectsAfterTheServerRestarts) {
    auto server = startServer();
    auto connection = serviceClient(socketPath, events);
    auto before = call(connection, "echo:", {IpcArgument::data({7})});
    ASSERT_TRUE(runUntil([&] { return before->ended(); }));
    ASSERT_EQ(before->replies, 1);

    server->kill();
    // Waits for the interruption before restarting, so the same IpcConnection object then reaches
    // the new server process on the same path.
    ASSERT_TRUE(runUntil([&] { return events->interruptions == 1; }));
    server = startServer();

    auto after = call(connection, "echo:", {IpcArgument::data({8})});
    ASSERT_TRUE(runUntil([&] { return after->ended(); }));
    ASSERT_EQ(after->replies, 1) << after->errorText;
    EXPECT_EQ(*after->reply[0].asData(), Bytes{8});
    EXPECT_EQ(events->invalidations, 0);
}

TEST_F(IpcConnectionTest, CallTimesOutWhileThePeerIsStopped) {
    auto server = startServer();
    auto connection = serviceClient(socketPath, events);
    // The warm-up reply shows the connection is up before the peer stops, so the stalled call can
    // only fail by timing out.
    auto warmUp = call(connection, "echo:", {IpcArgument::absent()});
    ASSERT_TRUE(runUntil([&] { return warmUp->ended(); }));

    // The peer stays stopped until SIGCONT is sent below.
    server->stop();
    // The 200 ms timeout applies to this proxy only; call leaves the other proxies without one.
    auto stalled = call(connection, "echo:", {IpcArgument::data({1})}, std::chrono::milliseconds(200));
    ASSERT_TRUE(runUntil([&] { return stalled->ended(); }));
    EXPECT_EQ(stalled->error, IpcError::Code::timedOut);

    server->signal(SIGCONT);
    // The late reply to the stalled call is dropped; the connection goes on.
    auto next = call(connection, "echo:", {IpcArgument::data({2})});
    ASSERT_TRUE(runUntil([&] { return next->ended(); }));
    // Runs anything ready, so a late reply to the stalled call would show up in its reply count.
    drain();
    EXPECT_EQ(next->replies, 1);
    EXPECT_EQ(stalled->replies, 0);
    EXPECT_EQ(stalled->errors, 1);
    EXPECT_EQ(events->interruptions + events->invalidations, 0);
}

TEST_F(IpcConnectionTest, AStoppedPeerNeverBlocksTheSender) {
    auto server = startServer();
    IpcConnectionLimits limits;
    // A 2 MiB bound; 200 sends of 64 KiB come to 12.5 MiB, far past the bound, so some sends must
    // fail with queueFull.
    limits.maxQueuedBytes = 2 * 1024 * 1024;
    auto connection = serviceClient(socketPath, events, limits);
    auto warmUp = call(connection, "echo:", {IpcArgument::absent()});
    ASSERT_TRUE(runUntil([&] { return warmUp->ended(); }));

    server->stop();
    int queueFull = 0;
    auto proxy = connection->remoteProxy([&](const IpcError& error) {
        if (error.code() == IpcError::Code::queueFull) ++queueFull;
    });
    // Far more than the socket buffers and the queue bound can hold; every
    // send returns at once.
    for (std::int64_t i = 0; i < 200; ++i) {
        proxy.send("record:index:", {IpcArgument::data(Bytes(64 * 1024)), IpcArgument::int64(i)});
        // Draining after each send lets queue errors reach the handler without the test ever
        // waiting on the stopped peer.
        drain();
    }
    ASSERT_TRUE(runUntil([&] { return queueFull > 0; }));
    // Resumes the peer so that it is not left stopped when the test ends.
    server->signal(SIGCONT);
}

TEST_F(IpcConnectionTest, AnonymousEndpointIsHandedOverAndCalledBack) {
    auto server = startServer();
    // An unnamed listener on the test's loop; its endpoint goes to the server as a call argument,
    // and the peer calls back through it.
    auto listener = IpcListener::anonymous(loop);
    auto callback = std::make_shared<TestCallback>();
    // Admits only connections from the peer executable run under the test's effective user id.
    auto requirement = std::make_shared<ExecutableRequirement>(peerProgram, std::set<uid_t>{::geteuid()});
    listener->setAcceptHandler([&](const std::shared_ptr<IpcConnection>& incoming) {
        incoming->setPeerRequirement(requirement);
        incoming->setExportedInterface(callbackInterface());
        incoming->setExportedObject(callback);
        // Returning true accepts the connection that has just been configured.
        return true;
    });
    listener->resume();

    auto connection = serviceClient(socketPath, events);
    auto registration = call(connection, "registerEndpoint:", {IpcArgument::endpoint(listener->endpoint())});
    ASSERT_TRUE(runUntil([&] { return registration->ended(); }));
    ASSERT_EQ(registration->replies, 1) << registration->errorText;
    // The reply "hello back" together with the single recorded greeting "hello" shows that the
    // peer reached the handed-over endpoint.
    EXPECT_EQ(*registration->reply[0].asText(), "hello back");
    EXPECT_EQ(callback->greetings(), std::vector<std::string>{"hello"});
    listener->invalidate();
}

TEST_F(IpcConnectionTest, AForgottenReplyEndsInTheErrorHandler) {
    auto server = startServer();
    auto connection = serviceClient(socketPath, events);
    // The server accepts forgetReply but never answers it; the connection reports this through the
    // error handler as noReply, and the reply handler is never called.
    auto forgotten = call(connection, "forgetReply", {});
    ASSERT_TRUE(runUntil([&] { return forgotten->ended(); }));
    drain();
    EXPECT_EQ(forgotten->replies, 0);
    EXPECT_EQ(forgotten->error, IpcError::Code::noReply);
}

} // namespace
