/*
 * Runs a program as a child with stdout and stderr each sent into its own pipe, then drains both
 * pipes together with poll before reaping the child. The constructor spawns and keeps only the
 * read ends. wait reads until both ends are closed, then calls waitpid. The destructor calls wait
 * if the child was not reaped yet, then closes any end still open. Reading both pipes together
 * keeps a child that fills one pipe from stalling while the other is read.
 */
#include "ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace pellmark::testing {

namespace {

// Reads at most 4096 bytes per call; end of file or any error but EINTR closes the descriptor and
// sets it to -1, which is what ends wait's loop, while EINTR leaves it for the next poll.
void readInto(int& fd, std::string& text) {
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int output[2];
    int errors[2];
    // O_CLOEXEC keeps the pipe ends from surviving exec in the child; the dup2 actions give the
    // child its own stdout and stderr copies, which do not carry the flag.
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::vector<char*> arguments;
    for (const auto& argument : argv) {
        // posix_spawn takes non-const char pointers but does not write through them; the strings
        // live in the caller's vector for the whole call.
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    // argv[0] is used as the path itself, with no PATH search; at() throws on an empty vector.
    const int spawned = ::posix_spawn(&pid_, argv.at(0).c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(errors[1]);
    outputFd_ = output[0];
    errorsFd_ = errors[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("posix_spawn failed for " + argv.at(0));
    }
}

ChildProcess::~ChildProcess() {
    // pid_ is positive only until wait reaps the child, so the destructor never reaps twice.
    if (pid_ > 0) {
        wait();
    }
    for (int fd : {outputFd_, errorsFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

ChildResult ChildProcess::wait() {
    ChildResult result;
    while (outputFd_ >= 0 || errorsFd_ >= 0) {
        // poll ignores an entry with a negative descriptor, so an end already closed drops out
        // while the other is still watched.
        pollfd fds[2] = {{outputFd_, POLLIN, 0}, {errorsFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any other poll error stops reading, keeping whatever output arrived so far, and goes
            // on to reap.
            break;
        }
        // A hung-up pipe sets revents too; the read then returns 0 and closes that end.
        if (outputFd_ >= 0 && fds[0].revents != 0) {
            readInto(outputFd_, result.output);
        }
        if (errorsFd_ >= 0 && fds[1].revents != 0) {
            readInto(errorsFd_, result.errors);
        }
    }
    int status = 0;
    // Retries waitpid only when interrupted by a signal.
    while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child ended by a signal, or one that did not exit normally, reports -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace pellmark::testing
