/*
 * Starts a program with posix_spawn, or adopts one already running, and follows it through a pidfd
 * so that signals and waits reach that one process instance even if its pid is later reused. spawn
 * builds argv and an environment merged over this process's own, points stdin at /dev/null and
 * output at the log, then opens the pidfd and records the start time. adopt accepts a pid only
 * when a fresh pidfd exists and the start time read after it still matches. running, signal and
 * waitForExit all go through the pidfd, and reap collects the exit status once, after which the
 * object reports the process as ended.
 */
#include "platform/service/LaunchedProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/system/ProcessStatus.hpp"
#include "platform/system/SpawnSignals.hpp"

extern char** environ;

namespace pellmark {
namespace {

// Called through syscall directly; the result becomes readable once the process ends, or is -1
// when the pid cannot be opened.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Entries of `extra` come first, and an inherited entry is kept only when no extra entry begins
// with its "NAME=". Example: extra {"TOLVANE_ROOT=/tmp/x"} and an environ of TOLVANE_ROOT=/opt and
// HOME=/home/u give {"TOLVANE_ROOT=/tmp/x", "HOME=/home/u"}.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged(extra);
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        // Matching on the name plus "=" keeps "PATH" from matching an entry such as "PATHEXT=...".
        for (const auto& mine : extra) replaced = replaced || mine.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) merged.push_back(text);
    }
    return merged;
}

// The pointers point into `texts` and end with nullptr, as posix_spawn expects, so they are valid
// only while those strings live unchanged; spawn keeps argv and envp alive until the call returns.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

LaunchedProcess::LaunchedProcess(pid_t pid, std::uint64_t startTime, FileDescriptor pidfd)
    : pid_(pid), startTime_(startTime), pidfd_(std::move(pidfd)) {}

LaunchedProcess LaunchedProcess::spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       const std::vector<std::string>& environment,
                                       const std::filesystem::path& logFile) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = mergedEnvironment(environment);
    auto argvPointers = pointers(argv);
    auto envpPointers = pointers(envp);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_APPEND makes every launch add to the same log, and the file is created with mode 0600 only
    // when it is absent.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // This runs after the open above, so stderr becomes a copy of the log descriptor and both
    // streams land in one file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // Its own session; signals reset, none blocked, whatever this thread had.
    resetSignalsOnSpawn(attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int result =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(), envpPointers.data());
    // Both objects are destroyed before the result is checked, so a failed spawn does not leak
    // them.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) throw std::system_error(result, std::generic_category(), "Cannot start " + program.string());

    // A child's pid cannot be reused until this process waits for it, so even a child that has
    // already exited is still named correctly here.
    FileDescriptor pidfd(openPidfd(pid));
    const auto status = readProcessStatus(pid);
    // When the status cannot be read, the start time stays 0.
    return LaunchedProcess(pid, status ? status->startTime : 0, std::move(pidfd));
}

std::optional<LaunchedProcess> LaunchedProcess::adopt(pid_t pid, std::uint64_t startTime) {
    if (pid <= 0) return std::nullopt;
    FileDescriptor pidfd(openPidfd(pid));
    if (!pidfd) return std::nullopt;
    // Read after the pidfd exists: if the start time still matches, the
    // pidfd names that very process instance.
    const auto status = readProcessStatus(pid);
    if (!status || status->startTime != startTime) return std::nullopt;
    LaunchedProcess process(pid, startTime, std::move(pidfd));
    // A process that has ended but is not yet reaped still opens a pidfd, so this check refuses
    // it.
    if (!process.running()) return std::nullopt;
    return process;
}

bool LaunchedProcess::running() const {
    // A pidfd polls readable once the process has ended, so a zero-timeout poll that returns 0
    // means it still runs; a poll error also counts as not running.
    if (reaped_ || !pidfd_) return false;
    pollfd entry{pidfd_.get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

void LaunchedProcess::signal(int number) const {
    // Sending through the pidfd rather than the pid means a reused pid is never hit, and nothing
    // is sent after the reap.
    if (pidfd_ && !reaped_) ::syscall(SYS_pidfd_send_signal, pidfd_.get(), number, nullptr, 0);
}

bool LaunchedProcess::waitForExit(std::chrono::milliseconds limit) {
    if (reaped_) return true;
    // Without a pidfd there is nothing to wait on, so the process counts as ended.
    if (!pidfd_) return true;
    pollfd entry{pidfd_.get(), POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    // Only a timeout returns false; any other result goes on to reap.
    if (ready == 0) return false;
    reap();
    return true;
}

void LaunchedProcess::reap() {
    // This is set first, so running and signal stop using the pid whatever waitpid returns.
    reaped_ = true;
    // Also for an adopted process: an earlier launcher in this very process
    // may have started it, and then only this wait removes the zombie. For
    // anyone else's process it fails at once (ECHILD).
    int status = 0;
    pid_t result = -1;
    do {
        result = ::waitpid(pid_, &status, 0);
    } while (result < 0 && errno == EINTR);
    // Only a normal exit sets the status; a death by signal or a failed wait leaves it at -1.
    if (result == pid_ && WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
}

} // namespace pellmark
