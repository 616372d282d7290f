// What the tests that run the real programs share: a runtime root that holds
// the build's trust anchors where the programs look for them, why this
// process may not run a fanotify permission client, the output and status
// of a command, and the user nobody.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xpc_link/LinkTestSupport.hpp"

namespace pellmark::testing {

// TOLVANE_ROOT pointed at a fresh directory whose trust anchors are the
// build's, so the programs of the build accept one another.
class TrustedRuntimeRoot {
public:
    TrustedRuntimeRoot();
    const std::string& path() const { return root_.path(); }
    // Where the programs' notifications live.
    std::string notificationDirectory() const;

private:
    ScopedRuntimeRoot root_;
};

// Why this process may not run a fanotify permission client, or nothing.
std::optional<std::string> fanotifyUnavailable();

// The lines a shell prints for `command`, its stderr included, and then
// "status=<exit status>".
std::vector<std::string> runShell(const std::string& command);
// The same for `program` run with `arguments` as they are, without a
// shell's quoting: names with spaces or newlines stay one argument.
std::vector<std::string> runProgram(const std::string& program, const std::vector<std::string>& arguments);

// The user and group "nobody"; nothing when this system has none.
std::optional<std::pair<uid_t, gid_t>> nobody();

} // namespace pellmark::testing
