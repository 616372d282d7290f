// The rename watch itself, run by its own process (TolvaneNameWatch): a
// notification group (FAN_REPORT_DFID_NAME) with filesystem marks on the
// filesystems to follow, asking for FAN_MOVED_TO and FAN_CREATE (a hard
// link is a create), and the mount table. What it learns goes to the guard
// as NameWatchReports on a socket:
// - a file that arrives under a name (renamed or linked there): reopened by
//   the new name (O_PATH, never following a link) and reported by handle;
// - a directory that arrives under a name, an overflowed queue, or a name
//   that cannot be opened for another reason than being gone again: clear;
// - the mount table, at start and on every change: the followed
//   filesystems that this namespace mounts exactly once, whole (root "/").
//
// Why a process of its own: the kernel counts, on every group whose mark an
// open passes, the opens still waiting on a permission answer, and closing
// a group waits for that count to fall to zero. These filesystem marks are
// passed by every open on the filesystem; in the guard's process a crash
// could release this group before the guard's own, and wait for good on
// opens only the guard's group would answer. Here the two are released
// independently.
#pragma once

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/es/NameWatchReport.hpp"
#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

class FanotifyRenameFollower {
public:
    // How run() ends, as the process's exit status.
    enum class Ending : int { guardGone = 0, failed = 1, usage = 2, nothingToFollow = 3 };

    // Follows the filesystems of `follow`, except those holding a path of
    // `skip` (scope entries whose switch is off). Null when it can follow
    // none: the guard then places no marks.
    static std::unique_ptr<FanotifyRenameFollower> start(const std::vector<std::string>& follow,
                                                         const std::vector<std::string>& skip, int reportSocket);
    FanotifyRenameFollower(const FanotifyRenameFollower&) = delete;
    FanotifyRenameFollower& operator=(const FanotifyRenameFollower&) = delete;

    // Reports the filesystems, then whatever arrives, until the guard
    // closes its end of the socket or reading fails.
    Ending run();

private:
    struct Followed {
        dev_t device = 0;
        fsid_t fsid{};
        FileDescriptor anchor;
    };

    FanotifyRenameFollower(FileDescriptor group, FileDescriptor mounts, int reportSocket,
                           std::vector<Followed> followed);
    // False when reading failed for good.
    bool readEvents();
    void handleEvent(const char* record, std::size_t length);
    // A file that may have a new name `name` in the directory `directory`
    // names by handle.
    void reportName(const fsid_t& fsid, const file_handle& directory, const char* name);
    void reportFilesystems();
    void reportClear();
    void report(const NameWatchReport& report);

    const FileDescriptor group_;
    const FileDescriptor mounts_;
    const int reportSocket_;
    const std::vector<Followed> followed_;
    bool guardGone_ = false;
};

} // namespace pellmark
