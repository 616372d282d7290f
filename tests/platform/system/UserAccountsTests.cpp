// The account lookups against this machine's own password and group
// databases: root and nobody exist on every Debian system.
#include <gtest/gtest.h>

#include <pwd.h>

#include "platform/system/UserAccounts.hpp"

using namespace pellmark;

namespace {

uid_t uidOf(const char* name) {
    const passwd* entry = ::getpwnam(name);
    EXPECT_NE(entry, nullptr) << name;
    return entry != nullptr ? entry->pw_uid : 0;
}

gid_t primaryGroupOf(const char* name) {
    const passwd* entry = ::getpwnam(name);
    return entry != nullptr ? entry->pw_gid : 0;
}

// No account has this id on a Debian system.
constexpr uid_t unknownUser = 4000000000u;

} // namespace

TEST(UserAccountsTests, HomeDirectoriesComeFromThePasswordDatabase) {
    EXPECT_EQ(homeDirectoryOfUser(0), std::optional<std::string>("/root"));
    EXPECT_EQ(homeDirectoryOfUser(uidOf("nobody")), std::optional<std::string>("/nonexistent"));
    EXPECT_EQ(homeDirectoryOfUser(unknownUser), std::nullopt);
}

TEST(UserAccountsTests, GroupsByName) {
    EXPECT_EQ(groupNamed("root"), std::optional<gid_t>(0));
    EXPECT_EQ(groupNamed("no-such-group-here"), std::nullopt);
    EXPECT_EQ(groupNamed(""), std::nullopt);
}

TEST(UserAccountsTests, MembershipCountsThePrimaryAndSupplementaryGroups) {
    const uid_t nobody = uidOf("nobody");
    EXPECT_TRUE(userBelongsToGroup(nobody, primaryGroupOf("nobody")));
    EXPECT_FALSE(userBelongsToGroup(nobody, 0));
    EXPECT_TRUE(userBelongsToGroup(0, 0));
    EXPECT_FALSE(userBelongsToGroup(unknownUser, 0));
}
