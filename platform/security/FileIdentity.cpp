/*
 * Builds the stat-derived key that names one state of a file, and hashes it for unordered
 * containers.
 */
#include "platform/security/FileIdentity.hpp"

#include <sys/stat.h>

#include <functional>

namespace pellmark {

// The nanosecond parts come from st_mtim and st_ctim, so two writes within the same second still
// give different identities.
FileIdentity FileIdentity::of(const struct stat& status) {
    FileIdentity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modifiedSeconds = status.st_mtim.tv_sec;
    identity.modifiedNanoseconds = status.st_mtim.tv_nsec;
    identity.changedSeconds = status.st_ctim.tv_sec;
    identity.changedNanoseconds = status.st_ctim.tv_nsec;
    return identity;
}

std::size_t FileIdentityHash::operator()(const FileIdentity& identity) const {
    std::size_t seed = 0;
    // Each value is folded into seed with a hash-combine step whose shifts make the result depend
    // on the order of the calls. Only fields that operator== also compares are mixed, so equal
    // identities hash equally.
    const auto mix = [&seed](std::uint64_t value) {
        seed ^= std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(identity.device);
    mix(identity.inode);
    mix(static_cast<std::uint64_t>(identity.size));
    mix(static_cast<std::uint64_t>(identity.modifiedSeconds));
    mix(static_cast<std::uint64_t>(identity.modifiedNanoseconds));
    mix(static_cast<std::uint64_t>(identity.changedNanoseconds));
    return seed;
}

} // namespace pellmark
