// The launcher behind `make run` (scripts/run.sh) with the daemon and the
// extension it starts: an extension killed outright holds up no open (the
// kernel lets the opens it was deciding through when its group goes), the
// launcher starts it again, and it guards again with the rules the daemon
// keeps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "daemon_e2e/DaemonE2EFixture.hpp"
#include "support/AsyncTestSupport.hpp"

namespace pellmark::testing {
namespace {

using namespace std::chrono_literals;

constexpr int opensAcrossTheKill = 200;
constexpr int killAtOpen = 40;
constexpr auto intervalAcrossTheKill = 25ms;
// No open may hang; a generous bound for a loaded machine.
constexpr auto boundAcrossTheKill = 5s;

// scripts/run.sh over this build, as a child. It starts the programs in
// sessions of their own, so ending it uncleanly would leave them behind:
// whatever happens, it is stopped in order (SIGTERM), and what it started
// and did not stop is killed.
class Launcher {
public:
    Launcher(const std::string& root, const std::string& guarded)
        : program_("/bin/bash", {TOLVANE_LAUNCHER, TOLVANE_BINARY_DIR}, root + "/launcher.log",
                   {"TOLVANE_EXTENSION_ARGS=--watch-directory " + guarded}) {}
    ~Launcher() {
        std::vector<pid_t> started;
        for (const char* program : {TOLVANE_DAEMON, TOLVANE_EXTENSION}) {
            if (const auto pid = childRunning(program_.pid(), program)) started.push_back(*pid);
        }
        program_.signal(SIGTERM);
        program_.wait();
        for (const pid_t pid : started) ::kill(pid, SIGKILL);
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    LoggedProgram& program() { return program_; }
    std::optional<pid_t> extension() const { return childRunning(program_.pid(), TOLVANE_EXTENSION); }
    // Reads what it said until a line equals `line`.
    bool said(const std::string& line) {
        while (const auto next = program_.readLine(waitLimit)) {
            if (*next == line) return true;
        }
        return false;
    }

private:
    LoggedProgram program_;
};

TEST_F(GuardedDaemonE2ETest, AKilledExtensionHoldsUpNoOpenAndTheLauncherBringsItBackWithTheRules) {
    const std::string secret = guardedFile("secret");
    const std::string neighbour = guardedFile("neighbour");
    database_.create();
    database_.insertDenyRule(secret);
    database_.insertAllowRule(neighbour, self_);
    Launcher launcher(root_.path(), guarded_);
    ASSERT_TRUE(waitUntilDenied(secret));
    const auto first = launcher.extension();
    ASSERT_TRUE(first.has_value());

    std::chrono::steady_clock::duration slowest{};
    for (int i = 0; i < opensAcrossTheKill; ++i) {
        if (i == killAtOpen) {
            ASSERT_EQ(::kill(*first, SIGKILL), 0);
        }
        const TimedOpen outcome = openTimed(neighbour);
        ASSERT_EQ(outcome.error, 0) << "open " << i;
        slowest = std::max(slowest, outcome.took);
        std::this_thread::sleep_for(intervalAcrossTheKill);
    }
    RecordProperty("slowestOpenMicroseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()));
    EXPECT_LT(slowest, boundAcrossTheKill);

    EXPECT_TRUE(launcher.said("run: the extension ended with status 137; starting it again"));
    ASSERT_TRUE(waitUntilDenied(secret));
    const auto second = launcher.extension();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);
    EXPECT_EQ(cat(secret), refusedCat(secret));
    EXPECT_EQ(cat(neighbour), (std::vector<std::string>{"text", "status=0"}));

    // An orderly stop: the extension, then the daemon, then itself with 0.
    launcher.program().signal(SIGTERM);
    EXPECT_TRUE(launcher.said("run: stopped"));
    EXPECT_EQ(launcher.program().wait(), 0);
    EXPECT_EQ(cat(secret), (std::vector<std::string>{"text", "status=0"}));
}

// Any user: without root the launcher starts the daemon alone.
TEST_F(DaemonE2ETest, TheLauncherLeavesTheDaemonsFoldersToTheDaemonAndStopsInOrder) {
    Launcher launcher(root_.path(), guarded_);
    ASSERT_TRUE(launcher.program().waitForLog("Daemon started with both XPC listeners"));
    // Made by the daemon: the database's folder is private.
    struct stat folder {};
    ASSERT_EQ(::stat(std::filesystem::path(database_.path()).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    launcher.program().signal(SIGTERM);
    EXPECT_TRUE(launcher.said("run: stopped"));
    EXPECT_EQ(launcher.program().wait(), 0);
    EXPECT_EQ(launcher.program().countInLog("Daemon shutdown complete"), 1u);
}

} // namespace
} // namespace pellmark::testing
