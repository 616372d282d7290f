// What the rename watch's own process (TolvaneNameWatch) tells the guard,
// one datagram of a SOCK_SEQPACKET socket per report, in the order it
// learnt things:
// - filesystems: where marks may be placed from now on (each device and the
//   one mount of it in this namespace); the first one says the watch is
//   following renames, so marks may begin.
// - arrived: a file arrived under a name (by rename or hard link); it is
//   named by its device and inode, and by its file handle for the guard to
//   reopen when it must take the file's mark away.
// - clear: every mark must go.
// Both ends are the same build, so the layout is native; the guard still
// checks every length, since a report it cannot read must not be trusted.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pellmark {

struct NameWatchReport {
    enum class Kind : std::uint32_t { filesystems = 1, arrived = 2, clear = 3 };
    struct Filesystem {
        dev_t device = 0;
        int mountId = -1;

        bool operator==(const Filesystem&) const = default;
    };

    Kind kind = Kind::clear;
    std::vector<Filesystem> filesystems; // filesystems only
    dev_t device = 0;                    // arrived only
    ino_t inode = 0;                     // arrived only
    std::string handle;                  // arrived only: a struct file_handle, as bytes

    bool operator==(const NameWatchReport&) const = default;
};

// More would not fit one datagram of the size the guard reads.
inline constexpr std::size_t nameWatchFilesystemLimit = 256;
inline constexpr std::size_t nameWatchReportMaxSize = 8192;

std::string encodeNameWatchReport(const NameWatchReport& report);
// Nothing when the bytes are not a report this build writes.
std::optional<NameWatchReport> decodeNameWatchReport(std::span<const char> bytes);

} // namespace pellmark
