// Who may be the desktop application, decided from injected account
// lookups and a code requirement that records being asked: root, or a
// member of the application's group, whose user has a home directory, and
// only then the program's code. Each refusal says why, once.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "daemon/ApplicationPeerRequirement.hpp"
#include "platform/log/LogCapture.hpp"

using namespace pellmark;

namespace {

constexpr uid_t memberUid = 1000;
constexpr gid_t applicationGid = 2000;
// An arbitrary descriptor value; the code requirement must receive it unchanged, next to the
// peer's uid.
constexpr int peerPidfd = 42;

// Answers as told and remembers what it was asked with.
class AnsweringCodeRequirement final : public PeerRequirement {
public:
    explicit AnsweringCodeRequirement(bool satisfied) : satisfied_(satisfied) {}
    bool isSatisfiedBy(const PeerIdentity& peer, int pidfd) const override {
        // Each call records the peer's uid and the descriptor, so a case can tell whether the code
        // was consulted at all and for whom; `asked` is mutable because this override is const.
        asked.push_back({peer.uid, pidfd});
        return satisfied_;
    }
    // This text opens the combined description checked in the last test.
    std::string description() const override { return "identifier \"dev.dromlex.tolvane\""; }

    mutable std::vector<std::pair<uid_t, int>> asked;

private:
    bool satisfied_;
};

TEST(ApplicationPeerRequirementTest, RootOrAMemberWithAHomeAndTheApplicationsCodePasses) {
    const std::string refusedMember =
        "Rejecting App XPC connection from UID 1000: not a member of the application's group";
    const std::string noHome = "Rejecting App XPC connection because home directory resolution failed\nfor UID 1000";
    // `group` empty means no application group is configured; `codeAsked` is whether the code
    // requirement is consulted, and `lines` are the exact refusal messages expected.
    const struct Case {
        const char* name;
        uid_t uid;
        std::optional<gid_t> group;
        bool isMember;
        bool hasHome;
        bool codeSatisfied;
        bool admitted;
        bool codeAsked;
        std::vector<std::string> lines;
    } cases[] = {
        {"root without a group", 0, std::nullopt, false, true, true, true, true, {}},
        {"root in spite of the group", 0, applicationGid, false, true, true, true, true, {}},
        {"root running other code", 0, std::nullopt, false, true, false, false, true, {}},
        {"a member", memberUid, applicationGid, true, true, true, true, true, {}},
        {"a member running other code", memberUid, applicationGid, true, true, false, false, true, {}},
        {"a user outside the group", memberUid, applicationGid, false, true, true, false, false, {refusedMember}},
        {"any user when there is no group", memberUid, std::nullopt, true, true, true, false, false, {refusedMember}},
        {"a member without a home directory", memberUid, applicationGid, true, false, true, false, false, {noHome}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh requirement and fresh lookups, so nothing recorded carries over
        // from the case before.
        auto code = std::make_shared<AnsweringCodeRequirement>(c.codeSatisfied);
        std::vector<std::pair<uid_t, gid_t>> membershipAsked;
        std::vector<uid_t> homeAsked;
        const ApplicationPeerRequirement requirement(
            code, c.group,
            [&](uid_t uid, gid_t group) {
                membershipAsked.push_back({uid, group});
                return c.isMember;
            },
            [&](uid_t uid) -> std::optional<std::string> {
                homeAsked.push_back(uid);
                if (!c.hasHome) return std::nullopt;
                return "/home/user";
            });
        // The capture starts after construction, so only what the check itself logs is compared.
        log::LogCapture capture;

        // The peer's own gid is 0 in every case, yet "a member" is admitted: membership comes from
        // the injected lookup alone.
        EXPECT_EQ(requirement.isSatisfiedBy(PeerIdentity{.uid = c.uid, .gid = 0, .pid = 77}, peerPidfd), c.admitted);
        using Asked = std::vector<std::pair<uid_t, int>>;
        // The code is asked once or never. For "root running other code" it is asked and says no,
        // so the peer is refused without a log line.
        EXPECT_EQ(code->asked, c.codeAsked ? Asked(1, {c.uid, peerPidfd}) : Asked());
        // Root's membership is never asked, nor anyone's without a group;
        // the home directory only of whom the accounts let pass.
        if (c.uid != 0 && c.group) {
            EXPECT_EQ(membershipAsked, (std::vector<std::pair<uid_t, gid_t>>{{c.uid, *c.group}}));
        } else {
            EXPECT_TRUE(membershipAsked.empty());
        }
        // For "any user when there is no group", `isMember` is true but there is no group, so the
        // accounts refuse and the home directory is never looked up.
        const bool accountPasses = c.uid == 0 || (c.group && c.isMember);
        EXPECT_EQ(homeAsked, accountPasses ? std::vector<uid_t>(1, c.uid) : std::vector<uid_t>());
        // A refusal writes exactly one line under this tag; an admission writes none.
        EXPECT_EQ(capture.messages("DaemonDelegate"), c.lines);
    }
}

TEST(ApplicationPeerRequirementTest, ItsDescriptionNamesTheCodeAndWhoMayRunIt) {
    // Built without lookups, because only the description is under test.
    const ApplicationPeerRequirement requirement(std::make_shared<AnsweringCodeRequirement>(true), applicationGid);
    EXPECT_EQ(requirement.description(),
              "identifier \"dev.dromlex.tolvane\", run by root or a member of the application's group");
}

} // namespace
