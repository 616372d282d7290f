// Folders of the system's own programs: what an activity filter's
// `excludeSystemPaths` hides, in the daemon's store and in the
// application's own filtering of a shared live stream alike.
#pragma once

#include <array>
#include <string_view>

namespace pellmark {

inline constexpr std::array<std::string_view, 5> systemProcessFolders = {
    "/usr/libexec/", "/usr/lib/", "/usr/sbin/", "/lib/", "/sbin/",
};

} // namespace pellmark
