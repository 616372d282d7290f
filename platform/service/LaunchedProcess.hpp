// A program the local launcher started, or found running from an earlier
// launch: known by pid and start time, reached through a pidfd, so a pid
// that was reused by another program is never signalled.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

class LaunchedProcess {
public:
    // Starts `program` in a session of its own (a terminal's Ctrl-C never
    // reaches it), stdin from /dev/null, stdout and stderr appended to
    // `logFile`. Throws std::system_error when it cannot be started.
    static LaunchedProcess spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment, const std::filesystem::path& logFile);
    // The process with that pid and start time, while it runs.
    static std::optional<LaunchedProcess> adopt(pid_t pid, std::uint64_t startTime);

    pid_t pid() const { return pid_; }
    std::uint64_t startTime() const { return startTime_; }

    bool running() const;
    void signal(int number) const;
    // True once it ended (reaped when it is this process's child), false
    // when it still runs after `limit`.
    bool waitForExit(std::chrono::milliseconds limit);
    // Its exit status once it ended, when it was this process's child; -1
    // for a signal or another process's child.
    int exitStatus() const { return exitStatus_; }

private:
    LaunchedProcess(pid_t pid, std::uint64_t startTime, FileDescriptor pidfd);
    void reap();

    pid_t pid_;
    std::uint64_t startTime_;
    FileDescriptor pidfd_;
    bool reaped_ = false;
    int exitStatus_ = -1;
};

} // namespace pellmark
