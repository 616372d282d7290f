// One piece of the scope the fanotify backend watches. In tests and
// development: directories (a directory mark covers the directory's direct
// children, not deeper ones) or a mount of their own; in production whole
// filesystems.
#pragma once

#include <string>

namespace pellmark {

struct FanotifyMark {
    enum class Kind { directory, mount, filesystem };

    Kind kind = Kind::directory;
    std::string path;
    // Whether files here that every process may open can be left unasked
    // (FanotifyIgnoreMarks), while the rename watch's process follows this
    // filesystem (docs/linux-mapping.md).
    bool ignoreMarks = true;

    bool operator==(const FanotifyMark&) const = default;
};

} // namespace pellmark
