// The guard's side of the rename watch: runs the watch's own process
// (TolvaneNameWatch, see FanotifyRenameFollower) as a child, with a socket
// for its reports, and applies them to the ignore marks:
// - filesystems: where marks may be placed (FanotifyIgnoreMarks::
//   setFilesystems, which removes every mark first); marks begin only with
//   the first one, once the watch follows renames;
// - arrived: the file is forgotten by its identity, and its mark taken
//   away (reopened by handle) when marks are placed;
// - clear: every mark goes.
//
// The watch's process ending (a crash, a kill, a report this side cannot
// read) removes every mark and places none until a new one has reported
// its filesystems: it is started again after a second, later after each
// quick failure (a minute at most). Renames in the meantime are not
// followed, and no mark stands for them to matter to.
//
// The guard dying is not the watch's concern: the watch's group lives in
// another process, and the guard's own group answers what waits on it when
// it is released, whatever the order. The watch ends when the socket closes.
//
// Threads: one of its own, which starts the watch, reads its reports and
// waits for it. The window that remains is the time between a rename and
// this thread's forget(): an open of the new name in that time is not asked
// about.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/es/FanotifyIgnoreMarks.hpp"
#include "platform/es/FanotifyMark.hpp"
#include "platform/es/NameWatchReport.hpp"
#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

class FanotifyNameWatch {
public:
    // Follows the filesystems of the scope entries whose switch is on, with
    // `program` (TolvaneNameWatch), and hands `marks` those it can place
    // marks on. Null (and marks stay off) when there is no program or no
    // entry with the switch on. Waits a few seconds at most for the
    // watch's first report, so that marks are possible once it returns.
    static std::unique_ptr<FanotifyNameWatch> start(const std::vector<FanotifyMark>& scope,
                                                    std::shared_ptr<FanotifyIgnoreMarks> marks, std::string program);
    // Stops the watch; from then on no mark is placed.
    ~FanotifyNameWatch();
    FanotifyNameWatch(const FanotifyNameWatch&) = delete;
    FanotifyNameWatch& operator=(const FanotifyNameWatch&) = delete;

private:
    struct Anchor {
        dev_t device = 0;
        FileDescriptor fd;
    };
    enum class Outcome { stopped, ended, nothingToFollow };

    FanotifyNameWatch(std::shared_ptr<FanotifyIgnoreMarks> marks, std::string program,
                      std::vector<std::string> arguments, std::vector<Anchor> anchors, FileDescriptor wake);
    void run();
    // One watch process from start to end.
    Outcome runOnce();
    // False when the report cannot be applied (the watch is then ended).
    bool apply(const NameWatchReport& report);
    void forgetArrived(const NameWatchReport& report);
    // Waits `delay` unless stopped first; false when stopped.
    bool pause(std::chrono::milliseconds delay);
    void firstAttemptOver();

    const std::shared_ptr<FanotifyIgnoreMarks> marks_;
    const std::string program_;
    const std::vector<std::string> arguments_;
    const std::vector<Anchor> anchors_;
    const FileDescriptor wake_;

    std::mutex mutex_;
    std::condition_variable firstAttempt_;
    bool firstAttemptOver_ = false; // guarded by mutex_

    std::thread thread_;
};

} // namespace pellmark
