/*
 * Refuses unfit client paths in two stages: first by length and content, then with lstat, which
 * judges a link itself rather than its target.
 */
#include "daemon/ClientPath.hpp"

#include <sys/stat.h>

#include "core/model/DaemonError.hpp"

namespace pellmark {

void checkClientPath(const std::string& path) {
    // An embedded NUL would cut c_str() short, so lstat would look at a different path than the
    // one named.
    if (path.empty() || path.size() > maximumClientPathBytes || path.find('\0') != std::string::npos) {
        throw DaemonError::invalidArgument("Path is empty or too long");
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return;
    if (S_ISLNK(status.st_mode)) throw DaemonError::invalidArgument("Path is a symbolic link: " + path);
    if (S_ISDIR(status.st_mode)) return;
    if (!S_ISREG(status.st_mode)) throw DaemonError::invalidArgument("Path is not a regular file: " + path);
    // The cap is inclusive: a file of exactly 1 GiB (1 << 30 bytes) passes, and one byte more is
    // refused.
    if (static_cast<std::uint64_t>(status.st_size) > maximumClientFileBytes) {
        throw DaemonError::invalidArgument("File is too large: " + path);
    }
}

} // namespace pellmark
