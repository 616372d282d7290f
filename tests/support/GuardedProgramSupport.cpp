/*
 * Sets up what tests need to run the real programs: a runtime root seeded with the build's trust
 * anchors, a probe for whether fanotify permission events can be used here, two ways to run a
 * command through /bin/sh that return its output lines with a final status line, and a lookup of
 * the nobody account. runShell and runProgram both hand their child to linesOf, which reads lines
 * until a read within waitLimit yields none and then waits for the child.
 */
#include "support/GuardedProgramSupport.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/notify/RealNotificationCenter.hpp"
#include "support/ChildProcess.hpp"

namespace pellmark::testing {

TrustedRuntimeRoot::TrustedRuntimeRoot() {
    // Under TOLVANE_ROOT the programs trust the anchors in this folder when
    // they belong to the running user and nobody else may write them.
    const std::filesystem::path anchors = std::filesystem::path(path()) / "etc/tolvane/trust-anchors";
    // create_directories makes every missing level below the root, which the loop below walks back
    // up.
    std::filesystem::create_directories(anchors);
    for (const auto& entry : std::filesystem::directory_iterator(TOLVANE_BUILD_TRUST_ANCHORS)) {
        // The target folder is new, so no name clashes; copy_file without options throws if the
        // target already exists.
        std::filesystem::copy_file(entry.path(), anchors / entry.path().filename());
    }
    // Goes upward from the anchors folder and stops before the root: trust-anchors, etc/tolvane
    // and etc all get 0755, while the root keeps the mode its ScopedRuntimeRoot gave it.
    for (auto folder = anchors; folder != std::filesystem::path(path()); folder = folder.parent_path()) {
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
    }
}

std::string TrustedRuntimeRoot::notificationDirectory() const {
    return RealNotificationCenter::defaultDirectory().string();
}

std::optional<std::string> fanotifyUnavailable() {
    // Checked first, so a non-root run gets a reason without calling fanotify_init.
    if (::geteuid() != 0) return "fanotify permission events need root (CAP_SYS_ADMIN)";
    // FAN_CLASS_CONTENT is the class permission events need; the group is only a probe and is
    // closed at once.
    const int group = ::fanotify_init(FAN_CLASS_CONTENT, O_RDONLY);
    if (group < 0) return std::string("fanotify_init was refused: ") + std::strerror(errno);
    ::close(group);
    return std::nullopt;
}

namespace {

std::vector<std::string> linesOf(ChildProcess& process) {
    std::vector<std::string> lines;
    while (auto line = process.readLine(waitLimit)) lines.push_back(*line);
    // Output has ended, so this reaps the child.
    process.wait(waitLimit);
    return lines;
}

} // namespace

std::vector<std::string> runShell(const std::string& command) {
    // stderr is merged into stdout, and the status of the command becomes the last line, e.g.
    // "status=1".
    ChildProcess shell("/bin/sh", {"-c", command + " 2>&1; echo status=$?"});
    return linesOf(shell);
}

std::vector<std::string> runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    // "sh" becomes $0 and program $1, so "$@" expands to the program and each argument as separate
    // words.
    std::vector<std::string> shellArguments{"-c", "\"$@\" 2>&1; echo status=$?", "sh", program};
    shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
    ChildProcess shell("/bin/sh", shellArguments);
    return linesOf(shell);
}

std::optional<std::pair<uid_t, gid_t>> nobody() {
    const passwd* entry = ::getpwnam("nobody");
    if (!entry) return std::nullopt;
    return std::pair{entry->pw_uid, entry->pw_gid};
}

} // namespace pellmark::testing
