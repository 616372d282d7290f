/*
 * Runs a program through /bin/sh so that its stderr is appended to a log file while its stdout
 * stays on the ChildProcess pipe, and reads process state from /proc. The constructor builds the
 * shell's arguments, and ChildProcess starts them. hasEnded and childRunning both parse
 * /proc/PID/stat through statusOf. log() rereads the whole file on each call, so waitForLog and
 * countInLog see whatever has been written so far.
 */
#include "daemon_e2e/LoggedProgram.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/AsyncTestSupport.hpp"

namespace pellmark::testing {

namespace {

// The shell only sets up the log and execs: the child's pid is the
// program's own, as a signal from the test expects.
std::vector<std::string> launchArguments(const std::string& program, const std::vector<std::string>& arguments,
                                         const std::string& logFile, const std::vector<std::string>& environment) {
    // "sh" becomes $0 and logFile becomes $1, which the script saves and shifts off, leaving the
    // environment entries, program and arguments as "$@" for env. For example, ("/bin/x", {"a"},
    // "/t/log", {"K=v"}) gives -c script sh /t/log K=v /bin/x a. The 2>> appends, so a log that
    // already exists keeps its earlier lines.
    std::vector<std::string> all{"-c", "log=$1; shift; exec /usr/bin/env \"$@\" 2>>\"$log\"", "sh", logFile};
    all.insert(all.end(), environment.begin(), environment.end());
    all.push_back(program);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

// Fields 3 (state) and 4 (parent) of /proc/PID/stat; the name before them
// may hold spaces and parentheses, so they are read after its last ')'.
struct ProcessStatus {
    char state = '?';
    pid_t parent = 0;
};

// A pid with no /proc entry reads as empty text with no ')', so the result is nullopt, which
// hasEnded counts as gone.
std::optional<ProcessStatus> statusOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(nameEnd + 1));
    ProcessStatus status;
    // Reading a char skips the space after ')' and takes the one-letter state; the parent pid
    // follows. If either read fails, the result is nullopt.
    fields >> status.state >> status.parent;
    if (!fields) return std::nullopt;
    return status;
}

} // namespace

LoggedProgram::LoggedProgram(const std::string& program, const std::vector<std::string>& arguments,
                             std::string logFile, const std::vector<std::string>& environment)
    : logFile_(std::move(logFile)), process_("/bin/sh", launchArguments(program, arguments, logFile_, environment)) {}

bool LoggedProgram::hasEnded() const {
    const auto status = statusOf(pid());
    // 'Z' (zombie) and 'X' (dead) are the Linux states of a process that has exited.
    return !status || status->state == 'Z' || status->state == 'X';
}

std::string LoggedProgram::log() const {
    std::ifstream file(logFile_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The result of eventually is not used: the answer comes from one more read of the log after the
// polling, so a program that ended without writing `text` gives false.
bool LoggedProgram::waitForLog(const std::string& text, std::chrono::milliseconds limit) const {
    eventually(
        [&] {
            // Looked at before the log, so a line written just before the
            // end is still found.
            const bool ended = hasEnded();
            return log().find(text) != std::string::npos || ended;
        },
        limit, std::chrono::milliseconds(20));
    return log().find(text) != std::string::npos;
}

std::size_t LoggedProgram::countInLog(const std::string& text) const {
    const std::string all = log();
    std::size_t count = 0;
    // Each search resumes after the end of the previous match, so matches never overlap: "aa" in
    // "aaaa" counts 2.
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
    return count;
}

std::optional<pid_t> childRunning(pid_t parent, const std::string& program) {
    // canonical resolves symlinks so the result compares with the resolved target that
    // /proc/PID/exe links to.
    const auto wanted = std::filesystem::canonical(program);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Skips entries that are not processes, such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const auto status = statusOf(pid);
        // Zombies are skipped: they still list the parent but are no longer running the program.
        if (!status || status->parent != parent || status->state == 'Z') continue;
        std::error_code error;
        // When the link cannot be read, the error_code form returns an empty path instead of
        // throwing, and that path never equals `wanted`. The first match in directory order wins.
        if (std::filesystem::read_symlink(entry.path() / "exe", error) == wanted) return pid;
    }
    return std::nullopt;
}

} // namespace pellmark::testing
