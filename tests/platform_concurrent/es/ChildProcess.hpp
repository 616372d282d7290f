// Real child processes for the fanotify tests: the guard must judge opens by
// another process, since its own are answered without asking the handler.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pellmark::testing {

struct ChildResult {
    int exitStatus = -1; // -1 when the child did not exit normally
    std::string output;
    std::string errors;
};

class ChildProcess {
public:
    // Starts argv[0] (an absolute path) with stdout and stderr captured.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Reads both outputs to their end and reaps the child.
    ChildResult wait();

private:
    pid_t pid_ = -1;
    int outputFd_ = -1;
    int errorsFd_ = -1;
};

inline ChildResult runChild(const std::vector<std::string>& argv) {
    return ChildProcess(argv).wait();
}

} // namespace pellmark::testing
