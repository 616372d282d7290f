// The process instances whose suspension is refused: the extension's own and
// the daemon's, each a pid with its version.
#include <gtest/gtest.h>

#include <vector>

#include "extension/ProtectedProcessRegistry.hpp"

namespace pellmark {
namespace {

using Identities = std::vector<ProtectedProcessIdentity>;

TEST(ProtectedProcessRegistryTest, ListsTheKnownIdentitiesOwnFirst) {
    ProtectedProcessRegistry registry;
    EXPECT_EQ(registry.protectedIdentities(), Identities{});

    registry.setDaemonIdentity({200, 7});
    EXPECT_EQ(registry.protectedIdentities(), (Identities{{200, 7}}));
    registry.setOwnIdentity({100, 5});
    EXPECT_EQ(registry.protectedIdentities(), (Identities{{100, 5}, {200, 7}}));

    // A restarted daemon and a new start attempt replace them.
    registry.setDaemonIdentity({201, 9});
    registry.setOwnIdentity({100, 6});
    EXPECT_EQ(registry.protectedIdentities(), (Identities{{100, 6}, {201, 9}}));
}

TEST(ProtectedProcessRegistryTest, ATargetIsProtectedOnlyWhenPidAndVersionBothMatch) {
    const Identities identities{{100, 5}, {200, 7}};
    const struct {
        ProtectedProcessIdentity target;
        bool isProtected;
    } cases[] = {
        {{100, 5}, true}, {{200, 7}, true},
        {{100, 6}, false}, // a later process reusing the pid
        {{101, 5}, false}, {{200, 5}, false}, {{-1, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.target.pid << "/" << c.target.pidVersion);
        EXPECT_EQ(isProtectedTarget(identities, c.target), c.isProtected);
    }
    EXPECT_FALSE(isProtectedTarget({}, {100, 5}));
}

} // namespace
} // namespace pellmark
