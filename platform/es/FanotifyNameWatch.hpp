// Follows whatever could give a file carrying an ignore mark a name a rule
// protects, and takes marks away before they could matter: a notification
// group (FAN_REPORT_DFID_NAME) with filesystem marks on the filesystems of
// the scope, asking for FAN_MOVED_TO and FAN_CREATE (a hard link is a
// create), and the mount table.
//
// - A file that arrives under a name (renamed or linked there) loses its
//   mark: the watch opens the new name (O_PATH, never following a link) and
//   FanotifyIgnoreMarks::forget()s it.
// - A directory that arrives under a name, an overflowed queue, a name that
//   cannot be opened for another reason than being gone again, or a change
//   of the mount table removes every mark.
// Marks are placed only on the filesystems this watch follows and that
// this namespace mounts exactly once, whole (root "/"); the others, and any
// scope entry whose switch is off, get none.
//
// Threads: one of its own, reading the group and the mount table. The
// window that remains is the time between a rename and this thread's
// forget(): an open of the new name in that time is not asked about.
#pragma once

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/es/FanotifyIgnoreMarks.hpp"
#include "platform/es/FanotifyMark.hpp"

namespace pellmark {

class FanotifyNameWatch {
public:
    // Follows the filesystems of the scope entries whose switch is on and
    // hands `marks` those it can place marks on. Null (and marks stay off)
    // when it can follow none.
    static std::unique_ptr<FanotifyNameWatch> start(const std::vector<FanotifyMark>& scope,
                                                    std::shared_ptr<FanotifyIgnoreMarks> marks);
    // Stops following; from then on no mark is placed.
    ~FanotifyNameWatch();
    FanotifyNameWatch(const FanotifyNameWatch&) = delete;
    FanotifyNameWatch& operator=(const FanotifyNameWatch&) = delete;

private:
    struct Followed {
        dev_t device = 0;
        fsid_t fsid{};
        int anchorFd = -1;
    };

    FanotifyNameWatch(std::shared_ptr<FanotifyIgnoreMarks> marks, int groupFd, int wakeFd, int mountsFd,
                      std::vector<Followed> followed);
    void run();
    // False when reading failed for good.
    bool readEvents();
    void handleEvent(const char* record, std::size_t length);
    // A file that may have a new name `name` in the directory `directory`
    // names by handle: forget its mark.
    void forgetName(const fsid_t& fsid, const file_handle& directory, const char* name);
    // Reads the mount table and hands the marks what may be marked now.
    void refreshFilesystems();

    const std::shared_ptr<FanotifyIgnoreMarks> marks_;
    const int groupFd_;
    const int wakeFd_;
    const int mountsFd_;
    const std::vector<Followed> followed_;
    std::thread thread_;
};

} // namespace pellmark
