// A program of the build run as a real child process whose log (its
// stderr) goes to a file, so the test can read what it logged at any time
// without ever holding the program up on a full pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"
#include "xpc_link/LinkTestSupport.hpp"

namespace pellmark::testing {

class LoggedProgram {
public:
    // Runs `program` with `arguments` and the `environment` entries
    // ("NAME=value") added to this process's own; stderr is appended to
    // `logFile`, stdout comes to the test.
    LoggedProgram(const std::string& program, const std::vector<std::string>& arguments, std::string logFile,
                  const std::vector<std::string>& environment = {});

    pid_t pid() const { return process_.pid(); }
    void signal(int number) const { process_.signal(number); }
    void stop() const { process_.stop(); }
    void kill() { process_.kill(); }
    // The exit status; -1 when it did not end within `limit` (it is then
    // killed) or ended by a signal.
    int wait(std::chrono::milliseconds limit = waitLimit) { return process_.wait(limit); }
    // Ended (and not yet reaped), or gone.
    bool hasEnded() const;
    // The next line it printed on stdout; nothing when none came in time.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = waitLimit) {
        return process_.readLine(limit);
    }

    // Everything it logged so far.
    std::string log() const;
    // Waits until its log holds `text`; false when it ended first or the
    // limit passed.
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit = waitLimit) const;
    // How many times its log holds `text`.
    std::size_t countInLog(const std::string& text) const;

private:
    std::string logFile_;
    ChildProcess process_;
};

// The first living child of `parent` that runs `program`; nothing when
// there is none.
std::optional<pid_t> childRunning(pid_t parent, const std::string& program);

} // namespace pellmark::testing
