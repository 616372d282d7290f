// A real child process for tests that need a peer: started from a program
// of the build, optionally as another user, with its stdin and stdout on
// pipes. It is killed when the thread that started it ends, so a crashed
// test program leaves no peer behind.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TemporaryDirectory.hpp"

namespace pellmark::testing {

class ChildProcess {
public:
    // Runs `program` with `arguments`; as `uid`/`gid` when given (the caller
    // must be root for that).
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 std::optional<uid_t> uid = std::nullopt, std::optional<gid_t> gid = std::nullopt);
    ~ChildProcess(); // kills and reaps
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of the child's stdout, without its newline; nullopt when
    // the child closes stdout or nothing arrives within `limit`.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Writes `line` and a newline to the child's stdin; false when the child
    // no longer reads it.
    bool writeLine(const std::string& line);
    void signal(int number) const;
    // Stops the child (SIGSTOP) and returns once every thread of it has
    // stopped, or it ended: a signal alone leaves a moment in which a
    // thread already running may still answer.
    void stop() const;
    // Kills (SIGKILL) and reaps.
    void kill();
    // Waits for the exit status (-1 when killed by a signal or after `limit`).
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffered_;
};

} // namespace pellmark::testing
