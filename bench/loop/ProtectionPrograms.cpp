#include "bench/loop/ProtectionPrograms.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "core/model/PathRule.hpp"
#include "daemon/database/DatabaseLocation.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/PathRuleRepository.hpp"
#include "platform/log/Logger.hpp"
#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the extension guards only after its first rule sync, which
// waits for the daemon's whole start-up.
constexpr auto startLimit = std::chrono::seconds(30);
// The daemon's orderly shutdown takes up to 5 s to write its batches out.
constexpr auto stopLimit = std::chrono::seconds(10);

// The programs check each other's signatures against the build's anchors,
// which they trust under TOLVANE_ROOT only when nobody else may change them.
void installTrustAnchors(const std::filesystem::path& root) {
    const std::filesystem::path anchors = root / "etc/tolvane/trust-anchors";
    std::filesystem::create_directories(anchors);
    for (const auto& entry : std::filesystem::directory_iterator(TOLVANE_BUILD_TRUST_ANCHORS)) {
        std::filesystem::copy_file(entry.path(), anchors / entry.path().filename());
    }
    for (auto folder = anchors; folder != root; folder = folder.parent_path()) {
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
    }
}

PathRule globalRule(PathPattern target, Decision action) {
    return PathRule{.id = UUID::random(),
                    .targetPattern = std::move(target),
                    .action = action,
                    .identityValue = "*",
                    .createdAt = Date::now(),
                    .updatedAt = Date::now()};
}

// Written before the daemon starts: the first migration seeds its rules,
// and these join them as a user's global rules would.
void storeRules(const std::string& allowed, const std::string& firstOpens, const std::string& refused,
                std::vector<PathRule> rules) {
    rules.push_back(globalRule(PathPattern::glob(allowed), Decision::allow()));
    rules.push_back(globalRule(PathPattern::glob(firstOpens), Decision::allow()));
    rules.push_back(globalRule(PathPattern::glob(refused), Decision::deny()));
    auto database = std::make_shared<DatabaseManager>(DatabaseLocation::defaultDatabasePath());
    PathRuleRepository(database).insert(rules);
}

// Runs `program` with its output appended to `logFile`. Should this process
// die first, the child gets SIGTERM and ends in order.
pid_t spawn(const std::string& program, std::vector<std::string> arguments, const std::string& logFile) {
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(log);
    return child;
}

// Not reaped: stop() does that.
bool running(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Polls `done` until it holds (true), `pid` ends or the start limit passes.
template <class Condition>
bool waitUntil(Condition done, pid_t pid) {
    for (const auto deadline = Clock::now() + startLimit; Clock::now() < deadline && running(pid);) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (const auto deadline = Clock::now() + stopLimit; Clock::now() < deadline;) {
        if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool openRefused(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd < 0 && errno == EPERM;
}

} // namespace

ProtectionPrograms::ProtectionPrograms(const std::string& root, const std::string& allowedFile,
                                       const std::vector<PathRule>& moreRules)
    : root_(root) {
    ::setenv("TOLVANE_ROOT", root.c_str(), 1);
    log::setMinimumLevel(log::LogLevel::error); // the database's start-up lines
    const std::string guardedDirectory = std::filesystem::path(allowedFile).parent_path();
    const std::string refused = guardedDirectory + "/refused";
    try {
        installTrustAnchors(root);
        std::ofstream(refused) << "refused";
        storeRules(allowedFile, guardedDirectory + "/first-*", refused, moreRules);
    } catch (const std::exception& error) {
        problem_ = std::string("the programs' state could not be prepared: ") + error.what();
        return;
    }

    daemon_ = spawn(TOLVANE_DAEMON, {}, root + "/daemon.log");
    const auto socket = XPCServiceIdentifiers::serviceSocketPath(XPCServiceIdentifiers::daemonExtension);
    if (!waitUntil([&] { return std::filesystem::exists(socket); }, daemon_)) {
        fail("the daemon did not listen at " + socket.string());
        return;
    }
    extension_ = spawn(TOLVANE_EXTENSION, {"--watch-directory", guardedDirectory}, root + "/extension.log");
    if (!waitUntil([&] { return openRefused(refused); }, extension_)) {
        fail("the extension did not come to refuse " + refused);
    }
}

ProtectionPrograms::~ProtectionPrograms() {
    stop(extension_);
    stop(daemon_);
}

void ProtectionPrograms::fail(std::string problem) {
    problem_ = std::move(problem);
    for (const char* name : {"daemon.log", "extension.log"}) {
        std::ifstream log(root_ + "/" + name);
        if (log) std::cerr << "== " << name << "\n" << log.rdbuf() << "\n";
    }
}

} // namespace pellmark::bench
