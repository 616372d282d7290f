// The connection with no daemon at the service's socket: every attempt to
// reach it fails for real, and a hand-moved clock decides the back-off
// windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/ipc/IpcListener.hpp"
#include "platform/log/LogCapture.hpp"
#include "xpc/ExtensionDaemonConnection.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"
#include "xpc_link/LinkTestData.hpp"
#include "xpc_link/LinkTestSupport.hpp"

using namespace pellmark;
using namespace pellmark::testing;
using namespace std::chrono_literals;

namespace {

// Outcome of one call that reports through a completion; `answer` is the bool the completion
// received.
struct Attempt {
    // The completion ran before the call returned: no connection was tried.
    bool immediate;
    // Defaults to true when no answer arrived within the wait limit, so a timed-out call fails the
    // EXPECT_FALSE checks instead of passing them.
    bool answer;
};

// No daemon listens under the fresh runtime root, so every real connection fails. `root` is
// declared first, so TOLVANE_ROOT is set before the loop threads and the connection are built;
// members are constructed in declaration order.
class UnreachableDaemonTest : public ::testing::Test {
protected:
    UnreachableDaemonTest() {
        ExtensionDaemonConnection::Options options;
        // The connection reads the hand-moved clock, so a back-off window ends only when the test
        // calls advance().
        options.clock = clock.function();
        connection = ExtensionDaemonConnection::create(
            io.loop(), buildPeerRequirement(XPCServiceIdentifiers::daemonBundleId), options);
        // Counts failed connections; the test reads it through load().
        connection->setConnectionUnavailableHandler([this] { ++unavailable; });
    }
    // Runs before any member is destroyed, so the loop threads stop while the connection, clock
    // and capture still exist.
    ~UnreachableDaemonTest() override { io.stop(); }

    Attempt attempt(const std::function<void(std::function<void(bool)>)>& call) {
        struct Outcome {
            Waitable waitable;
            std::optional<bool> answer;
            bool immediate = false;
        };
        // Shared with the completion, so an answer arriving after the wait gave up still writes
        // into live storage.
        auto outcome = std::make_shared<Outcome>();
        // The caller's thread id is captured now: a completion that runs on this same thread ran
        // synchronously inside `call`.
        call([outcome, caller = std::this_thread::get_id()](bool value) {
            outcome->waitable.change([&] {
                outcome->answer = value;
                outcome->immediate = std::this_thread::get_id() == caller;
            });
        });
        EXPECT_TRUE(outcome->waitable.waitUntil([&] { return outcome->answer.has_value(); }));
        // Read under the lock because the completion may have written from a loop thread.
        return outcome->waitable.read([&] { return Attempt{outcome->immediate, outcome->answer.value_or(true)}; });
    }
    Attempt registration() {
        return attempt([&](auto completion) { connection->registerExtension(endpoint, completion); });
    }
    // One failed connection, down to its last log line.
    void failOnce() {
        // Counted first, so invalidations from earlier failures cannot satisfy the wait below.
        const std::size_t before = logged("XPC connection invalidated");
        ASSERT_FALSE(registration().immediate);
        ASSERT_TRUE(eventually([&] { return logged("XPC connection invalidated") > before; }));
    }
    std::vector<std::string> connectionLog() const { return capture.messages("xpc-connection"); }
    // Counts exact whole-line matches in the "xpc-connection" category only.
    std::size_t logged(const std::string& line) const {
        const auto lines = connectionLog();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    ScopedRuntimeRoot root;
    IoThreads io;
    ManualClock clock;
    log::LogCapture capture;
    IpcEndpoint endpoint = IpcListener::anonymous(io.loop())->endpoint();
    std::atomic<int> unavailable{0};
    std::shared_ptr<ExtensionDaemonConnection> connection;
};

// Each round: a real attempt fails and raises the unavailable count by one. At window minus 1 ms
// the clock is still inside the window, so the call completes at once. The last 1 ms reaches the
// window's end, so the next round tries again. For example, after the third failure a call at
// 3.999 s is skipped and the one at 4 s connects. The two 60 s entries show the cap.
TEST_F(UnreachableDaemonTest, AttemptsAreSpacedByABackoffThatDoublesUpToAMinute) {
    const std::chrono::seconds windows[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
    int failures = 0;
    for (const auto window : windows) {
        SCOPED_TRACE(window.count());
        const Attempt made = registration();
        EXPECT_FALSE(made.immediate) << "a connection was tried";
        EXPECT_FALSE(made.answer);
        EXPECT_EQ(unavailable.load(), ++failures) << "each failed connection counts once";

        clock.advance(window - 1ms);
        const Attempt skipped = registration();
        EXPECT_TRUE(skipped.immediate) << "no connection inside the window";
        EXPECT_FALSE(skipped.answer);
        clock.advance(1ms);
    }
    // Skipped calls log this line, as the log in the next-but-one test shows; that gives one line
    // per window.
    EXPECT_EQ(logged("No proxy for registerExtension - failing"), std::size(windows));
}

TEST_F(UnreachableDaemonTest, ClearingTheBackoffAllowsAnAttemptAtOnce) {
    failOnce();
    // The call right after a failure falls inside its window; clearing the back-off lets the next
    // call connect at the same clock time.
    EXPECT_TRUE(registration().immediate);
    connection->clearReconnectBackoff();
    EXPECT_FALSE(registration().immediate);
}

TEST_F(UnreachableDaemonTest, OperationsWithoutAConnectionFailOrDropAtOnce) {
    failOnce();
    // Only the lines of the three calls below are compared. Each call logs the skip first, then
    // its own no-proxy line.
    capture.clear();
    const Attempt status = attempt([&](auto completion) {
        connection->reportEndpointSecurityStatus(ExtensionRuntimeStatus::ready, completion);
    });
    EXPECT_TRUE(status.immediate);
    EXPECT_FALSE(status.answer);
    // These two calls take no completion, so their log lines are all the test can observe.
    connection->recordActivityBatch({makeActivityEvent(0), makeActivityEvent(1)});
    connection->notifyFileWrite("/home/user/.ssh/id_ed25519");
    EXPECT_EQ(connectionLog(), (std::vector<std::string>{
                                   "Skipping daemon reconnect during backoff window",
                                   "No proxy for reportEndpointSecurityStatus - failing",
                                   "Skipping daemon reconnect during backoff window",
                                   "No proxy for recordActivityBatch - dropping 2 events",
                                   "Skipping daemon reconnect during backoff window",
                                   "No proxy for notifyFileWrite - ignoring",
                               }));
}

TEST_F(UnreachableDaemonTest, AVersionThatCannotBeAskedIsUnknownNotAMismatch) {
    // Asked with a connection that then fails.
    connection->checkProtocolVersion();
    registration(); // ends after the question's failure, on the same connection or in its window
    // Logged on the connection's thread, which may still be between the
    // system log and the capture.
    const std::string questionFailed = "Protocol version question failed - asking again after the next registration";
    EXPECT_TRUE(eventually([&] { return logged(questionFailed) > 0; }));
    EXPECT_EQ(logged(questionFailed), 1u);
    // A failed question does not count as a mismatch.
    EXPECT_FALSE(connection->shouldFailOpenDueToProtocolMismatch());

    // Not asked at all: no connection may be made inside the window.
    connection->checkProtocolVersion();
    // Checked without waiting: this line must already be logged when checkProtocolVersion returns.
    EXPECT_EQ(logged("Cannot get daemon proxy for protocol version check"), 1u);
    EXPECT_FALSE(connection->shouldFailOpenDueToProtocolMismatch());
}

TEST_F(UnreachableDaemonTest, ConnectingTwiceMakesOneConnection) {
    connection->connect();
    // Made at the same clock time as the first, this call is skipped as inside the back-off
    // window.
    connection->connect();
    EXPECT_EQ(connectionLog(), (std::vector<std::string>{"Connected to daemon XPC service",
                                                         "Skipping daemon reconnect during backoff window"}));
}

TEST_F(UnreachableDaemonTest, AnEmptyBatchSendsAndLogsNothing) {
    connection->recordActivityBatch({});
    // entries() spans every category: the empty batch returns before any proxy lookup or log line.
    EXPECT_TRUE(capture.entries().empty());
}

TEST(ExtensionDaemonConnectionCreationTest, RefusesToConnectWithoutAPeerCheck) {
    IoThreads io;
    // A null peer requirement is refused at creation with std::invalid_argument.
    EXPECT_THROW(ExtensionDaemonConnection::create(io.loop(), nullptr), std::invalid_argument);
}

} // namespace
