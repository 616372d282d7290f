/*
 * Forks and executes a program with its stdout and stdin on pipes, optionally switched to a given
 * group and user, and kills it when the starting thread ends. readLine keeps received bytes in a
 * buffer and hands them out line by line under a deadline, and writeLine writes whole lines. kill,
 * wait and the destructor each reap the child and set pid_ to -1, so later calls do nothing; stop
 * only pauses the child.
 */
#include "support/ChildProcess.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pellmark::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           std::optional<uid_t> uid, std::optional<gid_t> gid) {
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers point into `all`, which lives until execv; execv needs the array to end with
    // a null pointer.
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    int inputEnds[2];
    // With O_CLOEXEC the pipe ends close on exec, except the copies dup2 makes onto stdin and
    // stdout, which do not carry the flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0 || ::pipe2(inputEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Taken before fork so the child can tell whether its parent already died before the death
    // signal was armed.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(inputEnds[0], STDIN_FILENO);
        // Groups are changed before the user, because after setuid the process may no longer
        // change them; the exit codes 120, 121, 122 and 127 tell which step failed.
        if (gid && (::setgroups(0, nullptr) != 0 || ::setgid(*gid) != 0)) ::_exit(120);
        if (uid && ::setuid(*uid) != 0) ::_exit(121);
        // Never outlives the test program, even one that crashed (after the
        // change of user, which would clear it).
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(122);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    ::close(inputEnds[0]);
    // Closing the child's ends in the parent means a read on stdout_ reaches end of file once the
    // child exits.
    stdout_ = pipeEnds[0];
    stdin_ = inputEnds[1];
}

// The child is killed and reaped before its pipes are closed.
ChildProcess::~ChildProcess() {
    kill();
    if (stdout_ >= 0) ::close(stdout_);
    if (stdin_ >= 0) ::close(stdin_);
}

bool ChildProcess::writeLine(const std::string& line) {
    // A child that has gone must fail the write, not end the test program.
    static const bool pipeSignalIgnored = [] {
        // The static initializer runs once per process, and from then on writes to a closed pipe
        // fail with an error instead of raising SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)pipeSignalIgnored;
    const std::string text = line + "\n";
    std::size_t written = 0;
    // Partial writes are resumed and EINTR is retried; any other failure, or a write of zero
    // bytes, gives false.
    while (written < text.size()) {
        const ssize_t count = ::write(stdin_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// A line already in buffered_ is returned without polling, even after the deadline; a last line
// without a newline is never returned.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        // The remaining time is clamped at zero, so a late poll only checks for data.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{stdout_, POLLIN, 0};
        // A poll timeout or error such as EINTR retries until the deadline has passed; a hang-up
        // makes poll return, and the read then yields 0 and nullopt.
        if (::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) {
            if (left.count() <= 0) return std::nullopt;
            continue;
        }
        char chunk[256];
        const ssize_t count = ::read(stdout_, chunk, sizeof(chunk));
        if (count <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

void ChildProcess::signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
}

void ChildProcess::stop() const {
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return;
    // The group stop is reported to the parent once complete. WNOWAIT
    // leaves an exit to be reaped by wait().
    siginfo_t info{};
    // Retries only when interrupted; any other failure returns at once.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

// SIGKILL followed by a blocking waitpid, so the child is reaped before pid_ is cleared.
void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    // A pidfd becomes readable when the process exits.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    pollfd entry{pidfd, POLLIN, 0};
    const bool exited = pidfd >= 0 && ::poll(&entry, 1, static_cast<int>(limit.count())) == 1;
    if (pidfd >= 0) ::close(pidfd);
    if (!exited) {
        kill();
        return -1;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A signal death gives -1, and the set-up failures above show up as their own exit codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace pellmark::testing
