/*
 * Resolves the runtime directory from TOLVANE_ROOT and creates a directory chain recursively,
 * parents first. A directory that already exists, whether found or made meanwhile, is kept as it
 * is, mode included.
 */
#include "platform/system/RuntimeDirectory.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace pellmark {

std::filesystem::path runtimeDirectory() {
    const char* root = std::getenv("TOLVANE_ROOT");
    // An empty TOLVANE_ROOT counts as unset.
    if (root == nullptr || *root == '\0') return "/run/tolvane";
    return std::filesystem::path(root) / "run" / "tolvane";
}

void ensureDirectory(const std::filesystem::path& directory, mode_t mode) {
    if (directory.empty()) return;
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) {
        // Any other file at the path throws ENOTDIR rather than being replaced.
        if (S_ISDIR(info.st_mode)) return;
        throw std::system_error(ENOTDIR, std::generic_category(), "Not a directory: " + directory.string());
    }
    // The comparison ends the recursion at the root; a relative path such as "run/tolvane" stops
    // after "run", whose parent is empty.
    if (directory.has_parent_path() && directory.parent_path() != directory) {
        ensureDirectory(directory.parent_path(), 0755);
    }
    if (::mkdir(directory.c_str(), mode) != 0) {
        if (errno == EEXIST) return; // made by someone else meanwhile: not ours to change
        throw std::system_error(errno, std::generic_category(), "Cannot create directory " + directory.string());
    }
    // mkdir applies the umask; the caller asked for exactly this mode.
    if (::chmod(directory.c_str(), mode) != 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot set the mode of " + directory.string());
    }
}

} // namespace pellmark
