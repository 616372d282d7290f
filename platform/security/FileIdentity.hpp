// What tells one state of a file from another without reading it: the
// cache key of everything the signature layer learns about a file.
#pragma once

#include <cstddef>
#include <cstdint>

struct stat;

namespace pellmark {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    // The change time as well: the owner of a file can put its modification
    // time back after rewriting it, but cannot choose its change time.
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;

    static FileIdentity of(const struct stat& status);
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& identity) const;
};

} // namespace pellmark
