// Peer pinning across real processes: the test serves, ipc_test_peer
// connects (as another executable, or as another user), and the other way
// round for the client's check of who owns the service.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ipc/IpcListener.hpp"
#include "platform/ipc/IpcTestSupport.hpp"
#include "platform/log/LogCapture.hpp"
#include "support/ReachableProgramCopy.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// Checks peer pinning between the test process and ipc_test_peer in both directions. A listener
// serving TestService admits a client only when its executable and user match an
// ExecutableRequirement. A client connects only to a service socket owned by an allowed user.
// Cases that run a process as another user need root and are skipped otherwise. A refused peer's
// call must fail with invalidated, deliver nothing to the service and leave "Refused peer" in the
// captured ipc log.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

class PeerVerificationTest : public ::testing::Test, public IpcFixture {
protected:
    std::shared_ptr<IpcListener> serve(std::shared_ptr<const PeerRequirement> requirement) {
        // Mode 0666 lets a client running as another user open the socket.
        auto listener = IpcListener::service(loop, socketPath, {0666, std::nullopt});
        // Every connection is accepted but pinned to requirement and given the one shared
        // TestService, so delivered() keeps counting across cases.
        listener->setAcceptHandler([this, requirement](const std::shared_ptr<IpcConnection>& connection) {
            connection->setPeerRequirement(requirement);
            connection->setExportedInterface(serviceInterface());
            connection->setExportedObject(service);
            return true;
        });
        listener->resume();
        return listener;
    }

    // What ipc_test_peer (`program`) reports for one summaryWithReply: call.
    std::string runClient(const std::string& program, std::optional<uid_t> uid) {
        // With a uid the child runs under it with nogroup as its group; without one it runs as the
        // test's own user.
        ChildProcess client(program, {"call", socketPath}, uid, uid ? std::optional<gid_t>(nogroup) : std::nullopt);
        std::optional<std::string> line;
        // Polls the client's output until its first line arrives; "no answer" is returned if none
        // came within the limit.
        EXPECT_TRUE(runUntil([&] { return (line = client.readLine(std::chrono::milliseconds(1))).has_value(); }));
        return line.value_or("no answer");
    }

    TemporaryDirectory directory{FolderAccess::everyone};
    std::string socketPath = directory.path() + "/service.sock";
    std::shared_ptr<TestService> service = std::make_shared<TestService>(loop);
    log::LogCapture capture;
};

// The line a client prints when its call fails with invalidated, built from the code's integer
// value.
const std::string refused = "error:" + std::to_string(static_cast<int>(IpcError::Code::invalidated));

TEST_F(PeerVerificationTest, ServerAdmitsOnlyTheRequiredExecutableAndUser) {
    // The test binary itself, serving as an executable that is not the pinned one.
    const std::string testProgram = std::filesystem::read_symlink("/proc/self/exe");
    // Every case runs the same copy, one the other user can reach, and the
    // requirement pins that copy.
    const ReachableProgramCopy peer(peerProgram);
    const struct Case {
        const char* name;
        std::string executable;
        std::set<uid_t> uids;
        std::optional<uid_t> clientUid;
        std::string expected;
    } cases[] = {
        {"required executable and user", peer.path(), {::geteuid()}, std::nullopt, "reply"},
        {"another executable", testProgram, {::geteuid()}, std::nullopt, refused},
        {"another user", peer.path(), {::geteuid()}, nobody, refused},
        {"the other user when it is the required one", peer.path(), {nobody}, nobody, "reply"},
    };
    for (const auto& c : cases) {
        // Skips only the cases that switch users and goes on with the rest, which GTEST_SKIP would
        // not do.
        if (c.clientUid && ::geteuid() != 0) {
            std::printf("skipped \"%s\": switching users needs root\n", c.name);
            continue;
        }
        SCOPED_TRACE(c.name);
        // A fresh listener per case on the same socketPath, invalidated and drained at the end of
        // the iteration before the next case serves.
        auto listener = serve(std::make_shared<ExecutableRequirement>(c.executable, c.uids));
        const std::size_t deliveredBefore = service->delivered();
        // Cleared so that the "Refused peer" check sees only this case's log lines.
        capture.clear();
        EXPECT_EQ(runClient(peer.path(), c.clientUid), c.expected);
        if (c.expected == refused) {
            EXPECT_EQ(service->delivered(), deliveredBefore) << "a message of a refused peer was delivered";
            EXPECT_TRUE(mentions(capture.messages("ipc"), "Refused peer"));
        } else {
            EXPECT_EQ(service->delivered(), deliveredBefore + 1);
        }
        listener->invalidate();
        drain();
    }
}

TEST_F(PeerVerificationTest, ClientChecksWhoOwnsTheService) {
    if (::geteuid() != 0) GTEST_SKIP() << "running the service as another user needs root";
    // A directory the other user may create its socket in.
    const std::string strangerDirectory = directory.path() + "/stranger";
    // A subdirectory with mode 0755, handed to the stranger's uid and group, so the stranger
    // process can create its socket there.
    ASSERT_EQ(::mkdir(strangerDirectory.c_str(), 0755), 0);
    ASSERT_EQ(::chown(strangerDirectory.c_str(), nobody, nogroup), 0);
    const std::string strangerSocket = strangerDirectory + "/service.sock";
    const ReachableProgramCopy peer(peerProgram);
    ChildProcess stranger(peer.path(), {"serve", strangerSocket}, nobody, nogroup);
    ASSERT_EQ(stranger.readLine(), "ready");

    const struct Case {
        const char* name;
        std::optional<std::set<uid_t>> owners;
        bool connects;
    } cases[] = {
        {"default owners (root and self)", std::nullopt, false},
        {"the stranger named as owner", std::set<uid_t>{nobody}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto events = std::make_shared<ConnectionEvents>();
        auto connection = IpcConnection::toService(loop, strangerSocket);
        connection->setRemoteInterface(serviceInterface());
        connection->setInvalidationHandler([events] { ++events->invalidations; });
        // Only the second case overrides the allowed owners.
        if (c.owners) connection->setAllowedServiceOwners(*c.owners);
        connection->resume();
        auto outcome = call(connection, "echo:", {IpcArgument::absent()});
        ASSERT_TRUE(runUntil([&] { return outcome->ended(); }));
        EXPECT_EQ(outcome->replies == 1, c.connects) << outcome->errorText;
        EXPECT_EQ(events->invalidations == 1, !c.connects);
        // Invalidated and drained before the next case connects to the same socket.
        connection->invalidate();
        drain();
    }
}

} // namespace
