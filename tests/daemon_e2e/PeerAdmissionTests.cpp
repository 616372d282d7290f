// Who the real daemon lets in. Its extension service takes only the
// installed extension's code run by root: a program signed with another
// identifier, or the extension's own code run by another user, is refused
// before any of its messages is delivered, so it registers no health
// endpoint and stores no activity. The sockets carry their modes: root's
// alone for the extension's, group "tolvane" for the application's when
// that group exists.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "daemon_e2e/DaemonE2EFixture.hpp"
#include "platform/system/UserAccounts.hpp"
#include "support/ReachableProgramCopy.hpp"

namespace pellmark::testing {
namespace {

struct SocketFile {
    unsigned mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

SocketFile socketFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    return {info.st_mode & 07777, info.st_uid, info.st_gid};
}

// extension_link_peer's answers to its four calls, read until the last.
std::vector<std::string> peerAnswers(ChildProcess& peer) {
    std::vector<std::string> answers;
    while (const auto line = peer.readLine(waitLimit)) {
        for (const char* call : {"registered ", "batch ", "status ", "version "}) {
            if (line->rfind(call, 0) == 0) answers.push_back(*line);
        }
        if (line->rfind("version ", 0) == 0) break;
    }
    return answers;
}

TEST_F(RootDaemonE2ETest, TheSocketsAreRootsAloneOrTheApplicationGroups) {
    ASSERT_TRUE(startDaemon());
    const SocketFile extension = socketFile(extensionSocket());
    EXPECT_EQ(extension.mode, 0600u);
    EXPECT_EQ(extension.owner, 0u);

    const SocketFile application = socketFile(applicationSocket());
    EXPECT_EQ(application.owner, 0u);
    if (const auto group = groupNamed("tolvane")) {
        EXPECT_EQ(application.mode, 0660u);
        EXPECT_EQ(application.group, *group);
    } else {
        // Without the group no one but root may connect.
        EXPECT_EQ(application.mode, 0600u);
    }
}

TEST_F(RootDaemonE2ETest, OnlyRootsSignedExtensionRegistersOrSendsActivity) {
    const auto stranger = nobody();
    if (!stranger) GTEST_SKIP() << "this system has no user nobody";
    ASSERT_TRUE(startDaemon());
    // Open to every user, so that the daemon's own check is what refuses a
    // stranger, not the socket file's mode.
    ASSERT_EQ(::chmod(extensionSocket().c_str(), 0666), 0);

    const ReachableProgramCopy extensionCopy(EXTENSION_LINK_PEER);
    const struct Case {
        const char* name;
        std::string program;
        std::optional<std::pair<uid_t, gid_t>> user;
    } strangers[] = {
        {"code signed as the application", EXTENSION_LINK_IMPOSTOR, std::nullopt},
        {"the extension's code run by another user", extensionCopy.path(), stranger},
    };
    for (const auto& c : strangers) {
        SCOPED_TRACE(c.name);
        const std::size_t refusedBefore = daemon_->countInLog("Refused peer");
        ChildProcess peer(c.program, {extensionSocket()}, c.user ? std::optional(c.user->first) : std::nullopt,
                          c.user ? std::optional(c.user->second) : std::nullopt);
        EXPECT_EQ(peerAnswers(peer),
                  (std::vector<std::string>{"registered error", "batch error", "status error", "version error"}));
        EXPECT_GT(daemon_->countInLog("Refused peer"), refusedBefore);
    }
    EXPECT_EQ(daemon_->countInLog("Extension health registration"), 0u);

    // The real thing, with the same batch: registered, and its batch (only
    // its own) stored by the time it is answered.
    ChildProcess genuine(EXTENSION_LINK_PEER, {extensionSocket()});
    EXPECT_EQ(peerAnswers(genuine),
              (std::vector<std::string>{"registered yes", "batch yes", "status yes", "version 3"}));
    EXPECT_EQ(daemon_->countInLog("Extension health registration: success"), 1u);
    const auto rows = database_.activity();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const StoredActivity& row) { return row.targetPath == "/home/user/file-0"; }),
              1);
}

} // namespace
} // namespace pellmark::testing
