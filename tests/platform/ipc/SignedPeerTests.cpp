// The production peer check end to end: ipc_test_peer is signed by the build
// (as "dev.dromlex.tolvane.daemon"), and the test serves with requirements
// it does or does not satisfy.
#include <gtest/gtest.h>

#include "platform/ipc/IpcListener.hpp"
#include "platform/ipc/IpcTestSupport.hpp"
#include "platform/ipc/RealPeerRequirement.hpp"
#include "platform/security/RealCodeSigning.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// Builds a signature requirement naming the signing identifier and the team in the leaf
// certificate's organizational unit; only these two parts vary between the cases.
std::string requirementFor(const std::string& identifier, const std::string& team) {
    return "anchor apple generic and identifier \"" + identifier + "\" and certificate leaf[subject.OU] = \"" + team +
           "\"";
}

class SignedPeerTest : public ::testing::Test, public IpcFixture {
protected:
    std::shared_ptr<CodeSigning> signing() {
        RealCodeSigning::Options options;
        // Anchors come from the build tree, so the signature of the build's own peer program can
        // be verified.
        options.trustAnchors.directory = TOLVANE_BUILD_TRUST_ANCHORS;
        // The build's anchors belong to whoever built; production wants root.
        options.trustAnchors.allowedOwner = ::geteuid();
        // No package database: the peers here are developer-signed, and
        // indexing the system's packages under the sanitizers can outlast
        // the test's wait on a loaded machine.
        options.dpkgAdminDirectory = directory.path() + "/no-dpkg";
        // Built once per test and shared by every case's requirement.
        return std::make_shared<RealCodeSigning>(options);
    }

    TemporaryDirectory directory{FolderAccess::everyone};
    std::string socketPath = directory.path() + "/service.sock";
};

TEST_F(SignedPeerTest, AdmitsOnlyPeersWhoseSignatureSatisfiesTheRequirement) {
    const std::string team = TOLVANE_BUILD_TEAM_ID;
    const struct Case {
        const char* name;
        std::string requirement;
        // With no set the first case is admitted on its signature alone; with a set the peer's uid
        // must be in it, so the euid plus one refuses a peer running as the test's user.
        std::optional<std::set<uid_t>> uids;
        bool admitted;
    } cases[] = {
        {"its identifier and team", requirementFor("dev.dromlex.tolvane.daemon", team), std::nullopt, true},
        {"its identifier and team, as its user", requirementFor("dev.dromlex.tolvane.daemon", team),
         std::set<uid_t>{::geteuid()}, true},
        {"another identifier", requirementFor("dev.dromlex.tolvane.extension", team), std::nullopt, false},
        {"another team", requirementFor("dev.dromlex.tolvane.daemon", "A1B2C3D4E5"), std::nullopt, false},
        {"another user", requirementFor("dev.dromlex.tolvane.daemon", team), std::set<uid_t>{::geteuid() + 1}, false},
    };
    const auto codeSigning = signing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = std::make_shared<TestService>(loop);
        // Built per case, so each listener checks only that case's requirement.
        auto requirement = std::make_shared<RealPeerRequirement>(codeSigning, c.requirement, c.uids);
        auto listener = IpcListener::service(loop, socketPath, {0600, std::nullopt});
        listener->setAcceptHandler([&](const std::shared_ptr<IpcConnection>& connection) {
            connection->setPeerRequirement(requirement);
            connection->setExportedInterface(serviceInterface());
            connection->setExportedObject(service);
            return true;
        });
        listener->resume();

        // The peer program connects to the socket, makes one call and prints a line telling how it
        // ended.
        ChildProcess client(peerProgram, {"call", socketPath});
        std::optional<std::string> line;
        // A one-millisecond read inside runUntil keeps the event loop turning, so the listener can
        // serve the child while the test waits for its line.
        ASSERT_TRUE(runUntil([&] { return (line = client.readLine(std::chrono::milliseconds(1))).has_value(); }));
        // Any line other than "reply" means refusal; the line is printed when the expectation
        // fails.
        EXPECT_EQ(*line == "reply", c.admitted) << *line;
        // A refused peer must not reach the service at all, so exactly one delivery matches
        // exactly one admission.
        EXPECT_EQ(service->delivered(), c.admitted ? 1u : 0u);
        // Invalidating and draining before the next case lets it serve again on the same socket
        // path.
        listener->invalidate();
        drain();
    }
}

TEST(RealPeerRequirementTest, RefusesARequirementThatDoesNotCompile) {
    // The requirement text is compiled in the constructor, so it throws before the null
    // code-signing object is ever used.
    EXPECT_ANY_THROW(RealPeerRequirement(nullptr, "anchor somebody"));
}

} // namespace
