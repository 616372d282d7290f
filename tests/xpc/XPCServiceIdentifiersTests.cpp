/*
 * Checks peer and service identity helpers. The signing requirement text must quote the given
 * identifier with a fixed team, and each pinned identity must compile as a peer requirement
 * against a fake signing layer. Service socket paths must lie under the runtime directory, which a
 * scoped root can move. The file also pins the current process's pid and start-time version, and
 * how connection states compare.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/security/FakeCodeSigning.hpp"
#include "xpc/CurrentProcessIdentity.hpp"
#include "xpc/XPCConnectionState.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"
#include "xpc_link/LinkTestSupport.hpp"

using namespace pellmark;
using namespace pellmark::testing;

namespace {

// Even an empty identifier is quoted into the requirement as-is, not rejected.
TEST(XPCServiceIdentifiersTest, RequirementNamesTheIdentifierAndTheTeam) {
    const struct {
        std::string_view identifier;
        std::string expected;
    } cases[] = {
        {"", R"(anchor apple generic and identifier "" and certificate leaf[subject.OU] = "K7PWD4NR2X")"},
        {XPCServiceIdentifiers::systemExtension,
         R"(anchor apple generic and identifier "dev.dromlex.tolvane.extension" and certificate leaf[subject.OU] = "K7PWD4NR2X")"},
        {XPCServiceIdentifiers::daemonBundleId,
         R"(anchor apple generic and identifier "dev.dromlex.tolvane.daemon" and certificate leaf[subject.OU] = "K7PWD4NR2X")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XPCServiceIdentifiers::codeSigningRequirement(c.identifier), c.expected);
    }
}

TEST(XPCServiceIdentifiersTest, EveryPinnedIdentityCompilesAsARequirement) {
    // The signature layer refuses requirement texts it cannot compile, so a
    // slip in the builder would leave a program without any peer check.
    const auto signing = std::make_shared<FakeCodeSigning>();
    for (const auto identifier : {XPCServiceIdentifiers::daemonBundleId, XPCServiceIdentifiers::systemExtension,
                                  XPCServiceIdentifiers::appBundleId}) {
        // peerRequirement throws when the requirement text does not compile, so no throw means
        // each identity builds a usable check.
        EXPECT_NO_THROW(XPCServiceIdentifiers::peerRequirement(identifier, signing)) << identifier;
    }
}

TEST(XPCServiceIdentifiersTest, ServicesAreSocketsInTheRuntimeDirectory) {
    {
        // While the scoped root lives, socket paths are built under its directory. Once it goes
        // out of scope they fall back to /run.
        ScopedRuntimeRoot root;
        EXPECT_EQ(XPCServiceIdentifiers::serviceSocketPath(XPCServiceIdentifiers::daemonExtension),
                  std::filesystem::path(root.path()) / "run/tolvane/dev.dromlex.tolvane.daemon.extension");
    }
    EXPECT_EQ(XPCServiceIdentifiers::serviceSocketPath(XPCServiceIdentifiers::daemon),
              "/run/tolvane/dev.dromlex.tolvane.daemon");
}

TEST(CurrentProcessIdentityTest, NamesThisProcessInstance) {
    const auto identity = CurrentProcessIdentity::pidAndVersion();
    EXPECT_EQ(identity.pid, ::getpid());
    // The version is the process start time cast to 32 bits, and it is non-zero for this running
    // process.
    EXPECT_EQ(identity.pidVersion, static_cast<std::uint32_t>(startTimeOf(::getpid())));
    EXPECT_NE(identity.pidVersion, 0u);
}

TEST(XPCConnectionStateTest, FailedStatesDifferByReason) {
    using State = XPCConnectionState;
    // Failed states compare by their reason as well. A failure with an empty reason still differs
    // from disconnected.
    EXPECT_EQ(State::failed("gone"), State::failed("gone"));
    EXPECT_NE(State::failed("gone"), State::failed("refused"));
    EXPECT_EQ(State::disconnected(), State::disconnected());
    for (const auto& other : {State::connecting(), State::connected(), State::failed("")}) {
        EXPECT_NE(State::disconnected(), other);
    }
    // failureReason returns a pointer, which is set for a failed state and null for the others.
    EXPECT_EQ(*State::failed("gone").failureReason(), "gone");
    EXPECT_EQ(State::connected().failureReason(), nullptr);
}

} // namespace
