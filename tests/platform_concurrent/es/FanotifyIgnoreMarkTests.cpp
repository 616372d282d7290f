// Ignore marks against the real kernel: a file the handler lets go unasked
// is not asked about again, until the cache is cleared, until a rename or a
// hard link gives it a name the handler would refuse, or until a folder
// moves. The handler here refuses every name starting with "protected".
// Needs CAP_SYS_ADMIN (skipped without it); marks only the test's own
// temporary directory (the rename watch, a process of its own, listens to
// its filesystem).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "ChildProcess.hpp"
#include "platform/es/RealEndpointSecurity.hpp"
#include "platform/system/ProcessStatus.hpp"

extern char** environ;

namespace pellmark {
namespace {

using namespace std::chrono_literals;
using testing::runChild;

const ESKernelEventType ignoreMarkOpens[] = {ESKernelEventType::authOpen};

// The rename watch processes whose parent is `parent`.
std::vector<pid_t> nameWatchesOf(pid_t parent) {
    std::vector<pid_t> found;
    DIR* processes = ::opendir("/proc");
    if (!processes) return found;
    while (const dirent* entry = ::readdir(processes)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const auto status = readProcessStatus(pid);
        const auto program = readLinkText("/proc/" + std::to_string(pid) + "/exe");
        if (status && status->ppid == parent && program && program->ends_with("/TolvaneNameWatch")) {
            found.push_back(pid);
        }
    }
    ::closedir(processes);
    return found;
}

// Gone, or a zombie: it ran to its end.
bool processEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name = text.rfind(')');
    return name == std::string::npos || text.compare(name, 3, ") Z") == 0;
}

// Starts argv[0] with stdin, stdout and stderr as given (-1: /dev/null).
pid_t spawnWith(const std::vector<std::string>& argv, int output = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> arguments;
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv.at(0).c_str(), &actions, nullptr, arguments.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status once `pid` ends within `limit`; nothing when it is still
// running then (it is left running: a process that hangs in the kernel
// cannot be killed anyway).
std::optional<int> exitWithin(pid_t pid, std::chrono::milliseconds limit) {
    for (auto waited = std::chrono::milliseconds(0); waited <= limit; waited += std::chrono::milliseconds(10)) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// The next line of `fd` within `limit`; empty when none came.
std::string lineWithin(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + limit;
    char c = 0;
    while (std::chrono::steady_clock::now() < until) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0) continue;
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

class IgnoreMarkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellmark-ignore-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        watched_ = base_ + "/watched";
        plain_ = watched_ + "/plain";
        std::filesystem::create_directory(watched_);
        std::ofstream(plain_) << "plain text";
    }

    void TearDown() override {
        // Joins the client's threads before the pointer the handler reads goes.
        if (client_) (void)client_->deleteClient();
        client_.reset();
        std::filesystem::remove_all(base_);
    }

    // False (with the reason in skipReason_) when this process may not watch.
    bool startGuard(bool ignoreMarks = true) {
        RealEndpointSecurity::Options options;
        options.scope = {{FanotifyMark::Kind::directory, watched_, ignoreMarks}};
        options.nameWatchProgram = nameWatchProgram_;
        security_ = std::make_unique<RealEndpointSecurity>(std::move(options));
        auto outcome = security_->newClient([this](const ESMessage& message) {
            const std::string path = message.open()->file.path.value_or("?");
            {
                std::lock_guard lock(mutex_);
                ++asked_[path];
            }
            if (std::filesystem::path(path).filename() == "held") {
                // Left unanswered, retained, for the client's deletion to allow.
                retainMessage(message);
                std::lock_guard lock(mutex_);
                held_ = message;
                heldArrived_.notify_all();
                return;
            }
            if (std::filesystem::path(path).filename().string().starts_with("protected")) {
                client_->respondFlagsResult(message, 0, false);
            } else {
                client_->respondAllowIgnoringFile(message);
            }
        });
        if (outcome.result == ESNewClientResult::errNotPermitted) {
            skipReason_ = "fanotify needs CAP_SYS_ADMIN, which this process lacks";
            return false;
        }
        EXPECT_EQ(outcome.result, ESNewClientResult::success);
        client_ = std::move(outcome.client);
        EXPECT_EQ(client_->subscribe(ignoreMarkOpens), ESReturn::success);
        return client_ != nullptr;
    }

    int timesAsked(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto found = asked_.find(path);
        return found == asked_.end() ? 0 : found->second;
    }

    static bool catOpens(const std::string& path) { return runChild({"/bin/cat", path}).exitStatus == 0; }

    // The rename watch acts a moment after the rename: waits for it.
    static bool eventually(const std::function<bool()>& condition) {
        for (auto waited = 0ms; waited < 5000ms; waited += 10ms) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return condition();
    }

    // Whether, in one of a few tries, an open right after another was not
    // asked about. Tries, since a folder moved anywhere on this shared
    // filesystem (by anyone) takes every mark away.
    bool becomesUnasked(const std::string& path) const {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!catOpens(path)) return false;
            const int asked = timesAsked(path);
            if (!catOpens(path)) return false;
            if (timesAsked(path) == asked) return true;
        }
        return false;
    }

    std::string base_, watched_, plain_, skipReason_;
    std::string nameWatchProgram_ = TOLVANE_NAME_WATCH;
    std::unique_ptr<RealEndpointSecurity> security_;
    std::shared_ptr<EndpointSecurityClient> client_;
    mutable std::mutex mutex_;
    std::condition_variable heldArrived_;
    std::map<std::string, int> asked_;  // guarded by mutex_
    std::optional<ESMessage> held_;     // guarded by mutex_
};

TEST_F(IgnoreMarkTest, AFileLetGoUnaskedIsNotAskedAboutAgain) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    EXPECT_TRUE(becomesUnasked(plain_));
    EXPECT_GE(timesAsked(plain_), 1);
}

TEST_F(IgnoreMarkTest, ClearingTheCacheTakesTheMarksAway) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(becomesUnasked(plain_));
    const int asked = timesAsked(plain_);
    EXPECT_EQ(client_->clearCache(), ESReturn::success);
    EXPECT_TRUE(catOpens(plain_));
    EXPECT_EQ(timesAsked(plain_), asked + 1);
}

TEST_F(IgnoreMarkTest, AFileWithASecondNameIsNeverMarked) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    std::filesystem::create_directory(base_ + "/elsewhere");
    std::filesystem::create_hard_link(plain_, base_ + "/elsewhere/second-name");
    EXPECT_TRUE(catOpens(plain_));
    EXPECT_TRUE(catOpens(plain_));
    EXPECT_EQ(timesAsked(plain_), 2);
}

TEST_F(IgnoreMarkTest, TheScopesSwitchTurnsMarksOff) {
    if (!startGuard(false)) GTEST_SKIP() << skipReason_;
    EXPECT_TRUE(catOpens(plain_));
    EXPECT_TRUE(catOpens(plain_));
    EXPECT_EQ(timesAsked(plain_), 2);
}

// A marked file that gains a protected name, by a rename or a hard link, is
// asked about again under that name and refused.
TEST_F(IgnoreMarkTest, ANewProtectedNameTakesTheMarkAway) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    const struct {
        const char* what;
        void (*give)(const std::string& from, const std::string& to);
    } cases[] = {
        {"rename", [](const std::string& from, const std::string& to) { std::filesystem::rename(from, to); }},
        {"hard link",
         [](const std::string& from, const std::string& to) { std::filesystem::create_hard_link(from, to); }},
    };
    int round = 0;
    for (const auto& change : cases) {
        SCOPED_TRACE(change.what);
        const std::string file = watched_ + "/file" + std::to_string(round);
        const std::string protectedName = watched_ + "/protected" + std::to_string(round++);
        std::ofstream(file) << "text";
        ASSERT_TRUE(becomesUnasked(file));

        change.give(file, protectedName);
        EXPECT_TRUE(eventually([&] { return !catOpens(protectedName); }));
        EXPECT_GE(timesAsked(protectedName), 1);
    }
}

// Closing the rename watch's group waits for every open that waits on an
// answer while passing one of its marks: the client must have answered its
// own first, or its deletion would never return.
TEST_F(IgnoreMarkTest, DeletingTheClientWithAnOpenWaitingAllowsItAndReturns) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    const std::string held = watched_ + "/held";
    std::ofstream(held) << "held text";
    testing::ChildProcess cat({"/bin/cat", held});
    {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(heldArrived_.wait_for(lock, 10s, [this] { return held_.has_value(); }));
    }
    EXPECT_EQ(client_->deleteClient(), ESReturn::success);
    const auto result = cat.wait();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "held text");
    std::lock_guard lock(mutex_);
    releaseMessage(*held_);
}

TEST_F(IgnoreMarkTest, AFolderMovedAnywhereOnTheFilesystemTakesEveryMarkAway) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(becomesUnasked(plain_));
    const int asked = timesAsked(plain_);
    // Outside the watched folder: a folder move may carry marked files
    // below it to protected names, wherever it happens.
    std::filesystem::create_directory(base_ + "/folder");
    std::filesystem::rename(base_ + "/folder", base_ + "/moved");
    EXPECT_TRUE(eventually([&] {
        EXPECT_TRUE(catOpens(plain_));
        return timesAsked(plain_) > asked;
    }));
}

// The rename watch's process ending takes every mark away; none is placed
// until a new one runs, and then files are left unasked again.
TEST_F(IgnoreMarkTest, TheWatchsProcessEndingTakesEveryMarkAwayUntilANewOneRuns) {
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(becomesUnasked(plain_));
    const auto watches = nameWatchesOf(::getpid());
    ASSERT_EQ(watches.size(), 1u);
    const int asked = timesAsked(plain_);
    ASSERT_EQ(::kill(watches.front(), SIGKILL), 0);

    EXPECT_TRUE(eventually([&] {
        EXPECT_TRUE(catOpens(plain_));
        return timesAsked(plain_) > asked;
    }));
    // With no watch running, each open is asked about.
    const int before = timesAsked(plain_);
    EXPECT_TRUE(catOpens(plain_));
    EXPECT_TRUE(catOpens(plain_));
    if (nameWatchesOf(::getpid()).empty()) {
        EXPECT_EQ(timesAsked(plain_), before + 2);
    }

    EXPECT_TRUE(eventually([] { return nameWatchesOf(::getpid()).size() == 1; }));
    EXPECT_TRUE(becomesUnasked(plain_));
}

// A watch whose reports cannot be read is ended, and its word taken for
// nothing: no file is left unasked.
TEST_F(IgnoreMarkTest, AWatchWhoseReportCannotBeReadIsEndedAndNoFileIsLeftUnasked) {
    nameWatchProgram_ = base_ + "/garbling-watch";
    std::ofstream(nameWatchProgram_) << "#!/bin/sh\nprintf 'not a report' >&3\nexec sleep 60\n";
    std::filesystem::permissions(nameWatchProgram_, std::filesystem::perms::owner_all);
    if (!startGuard()) GTEST_SKIP() << skipReason_;
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_TRUE(catOpens(plain_));
    }
    EXPECT_EQ(timesAsked(plain_), 5);
}

// A guard killed while an open waits on its answer: the kernel releases its
// group and the rename watch's (in the watch's own process) each on its
// own, so the open goes through, the guard's process ends, and the watch's
// follows it.
TEST_F(IgnoreMarkTest, KillingTheGuardWithAnOpenWaitingLetsTheOpenThroughAndEndsBothProcesses) {
    const std::string held = watched_ + "/held";
    std::ofstream(held) << "held text";
    int lines[2];
    ASSERT_EQ(::pipe2(lines, O_CLOEXEC), 0);
    const pid_t guard = spawnWith({HOLDING_GUARD_PEER, watched_, TOLVANE_NAME_WATCH}, lines[1]);
    ::close(lines[1]);
    ASSERT_GT(guard, 0);
    const std::string started = lineWithin(lines[0], 20s);
    if (started == "not-permitted") {
        ::close(lines[0]);
        exitWithin(guard, 20s);
        GTEST_SKIP() << "fanotify needs CAP_SYS_ADMIN, which this process lacks";
    }
    ASSERT_EQ(started, "ready");
    const auto watches = nameWatchesOf(guard);
    ASSERT_EQ(watches.size(), 1u) << "the guard runs its rename watch as a child";
    // A file let go unasked: the guard's marks are in use.
    EXPECT_EQ(exitWithin(spawnWith({"/bin/cat", plain_}), 20s), 0);

    const pid_t opener = spawnWith({"/bin/cat", held});
    ASSERT_GT(opener, 0);
    ASSERT_EQ(lineWithin(lines[0], 20s), "held");
    EXPECT_FALSE(exitWithin(opener, 100ms).has_value()) << "the open waits on the guard's answer";
    ASSERT_EQ(::kill(guard, SIGKILL), 0);

    EXPECT_EQ(exitWithin(opener, 20s), 0) << "the waiting open goes through";
    EXPECT_EQ(exitWithin(guard, 20s), -1) << "the killed guard's process ends";
    EXPECT_TRUE(eventually([&] { return processEnded(watches.front()); })) << "the watch ends with its guard";
    ::close(lines[0]);
}

} // namespace
} // namespace pellmark
