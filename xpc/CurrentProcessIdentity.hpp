// The running process as one process instance: its pid and its pid version,
// the kernel's start time of the process (clock ticks after boot), which
// tells it apart from a later process that reuses the pid. The version is
// the same value the file-access layer reports for the process, cut to its
// low 32 bits for the interfaces that carry it; compare it in that form.
#pragma once

#include <cstdint>

namespace pellmark {

struct ProcessInstance {
    std::int32_t pid = 0;
    // 0 when the version could not be read.
    std::uint32_t pidVersion = 0;

    bool operator==(const ProcessInstance&) const = default;
};

struct CurrentProcessIdentity {
    // When /proc cannot be read, the pid with version 0.
    static ProcessInstance pidAndVersion();
};

} // namespace pellmark
