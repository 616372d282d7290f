/*
 * Records each path's lstat identity, or its absence, in call order, for cheap equality checks.
 */
#include "platform/security/PathStamp.hpp"

#include <sys/stat.h>

namespace pellmark {

PathStamp PathStamp::of(const std::vector<std::string>& paths) {
    PathStamp stamp;
    for (const std::string& path : paths) stamp.add(path);
    return stamp;
}

void PathStamp::add(const std::string& path) {
    struct stat st {};
    // lstat rather than stat, so for a symbolic link the link itself, not its target, is what gets
    // compared.
    if (::lstat(path.c_str(), &st) == 0) {
        identities_.push_back(FileIdentity::of(st));
    } else {
        identities_.push_back(std::nullopt);
    }
}

} // namespace pellmark
