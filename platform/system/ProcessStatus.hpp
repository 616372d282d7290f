// What /proc tells about a process, read without opening anything outside
// /proc, so that it is safe on the thread that answers the guard's own opens.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellmark {

struct ProcessStatus {
    pid_t ppid = 0;
    // Clock ticks after boot: the pid version of the process instance.
    std::uint64_t startTime = 0;

    bool operator==(const ProcessStatus&) const = default;
};

// Parses the text of /proc/PID/stat. The command name (field 2) is in
// parentheses and may itself hold blanks and parentheses, so fields are
// counted from the last ')'.
std::optional<ProcessStatus> parseProcessStatus(std::string_view statText);
std::optional<ProcessStatus> readProcessStatus(pid_t pid);
// The same from a /proc/PID directory held open: only ever that one process.
std::optional<ProcessStatus> readProcessStatusAt(int processDirectory);

// The target of a symbolic link, every byte as it is: a file name that is
// not UTF-8 is still the name of that one file.
std::optional<std::string> readLinkText(const std::string& linkPath);
// The same for a link named relative to a directory held open.
std::optional<std::string> readLinkTextAt(int directory, const char* linkPath);

} // namespace pellmark
