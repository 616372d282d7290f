// The inode ignore marks of one fanotify group: files that every process
// may open, which the kernel then stops asking about (FAN_MARK_IGNORE_SURV
// with FAN_MARK_EVICTABLE, so a mark never keeps an inode in memory).
//
// Soundness rests on three things the caller and this class share:
// - A generation, read before an event's path is learnt and checked (under
//   `mutex_`) when its mark is placed; clear() and forget() advance it
//   under the same lock, so a decision taken before a policy change, or
//   before a rename of that very file, never leaves a mark behind it. (The
//   files forget() met are kept, the last `forgottenLimit`, so that renames
//   of other files do not refuse the marks of events in flight.)
// - Only regular files with one link, on a mount this namespace has once
//   and whole (setFilesystems), are marked: such a file has one name here,
//   the one its answer was decided on.
// - Whoever learns that a file may have a new name (FanotifyNameWatch)
//   calls forget() or clear().
//
// Removal: FAN_MARK_FLUSH drops every inode mark of the group, so it is used
// only when the scope holds no directory marks (those are inode marks too);
// otherwise each placed mark is remembered by its file handle and removed
// on its own, and at most `trackedLimit` are placed between two clears.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/es/FanotifyGroup.hpp"
#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

class FanotifyIgnoreMarks {
public:
    enum class Removal { flush, oneByOne };

    // A filesystem marks may be placed on, through the one mount of it in
    // this namespace.
    struct Filesystem {
        dev_t device = 0;
        int mountId = -1;
        // A directory descriptor on it, opened for reading (owned by the
        // caller, kept open while set): the anchor for reopening files by
        // handle.
        int anchorFd = -1;
    };

    // Removing one costs about 0.1 ms (a handle reopened and a mark call), under
    // the lock: the bound keeps a clear well under a second.
    static constexpr std::size_t trackedLimit = 4096;

    FanotifyIgnoreMarks(std::shared_ptr<FanotifyGroup> group, Removal removal);
    FanotifyIgnoreMarks(const FanotifyIgnoreMarks&) = delete;
    FanotifyIgnoreMarks& operator=(const FanotifyIgnoreMarks&) = delete;

    // Read by the reader before it learns an event's path.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    // Marks the file behind `eventFd` when nothing changed since
    // `generation` and the file qualifies; false otherwise.
    bool place(int eventFd, std::uint64_t generation);
    // Removes every mark; decisions taken before are refused from now on.
    void clear();
    // The file (`device`, `inode`) may now be reached by another name:
    // decisions taken before are refused, and its mark (if any) goes. Only
    // while some mark is placed is `reopen` called (under the lock), for a
    // descriptor on the file (O_PATH will do) to remove its mark through;
    // an invalid one with errno ESTALE says the file is gone, its mark with
    // it. Most files that arrive under a new name were never marked: they
    // cost no reopening.
    void forget(dev_t device, ino_t inode, const std::function<FileDescriptor()>& reopen);
    // Where marks may be placed from now on (empty: nowhere). Removes every
    // mark first.
    void setFilesystems(std::vector<Filesystem> filesystems);

    Removal removal() const { return removal_; }
    // Marks placed since the last clear (tests and logs).
    std::size_t placedCount() const;

private:
    // A file forget() took the mark of, and when: an event read before that
    // may not mark that file.
    struct Forgotten {
        std::uint64_t generation;
        dev_t device;
        ino_t inode;
    };
    static constexpr std::size_t forgottenLimit = 4096;

    struct Tracked {
        int anchorFd;
        std::string handle; // a struct file_handle, as bytes
    };

    void clearLocked();
    bool renamedSince(std::uint64_t generation, const struct stat& status) const; // needs mutex_
    const Filesystem* filesystemOf(dev_t device, int mountId) const; // needs mutex_

    const std::shared_ptr<FanotifyGroup> group_;
    const Removal removal_;
    std::atomic<std::uint64_t> generation_{0}; // written under mutex_

    mutable std::mutex mutex_;
    std::vector<Filesystem> filesystems_; // guarded by mutex_
    std::vector<Tracked> tracked_;        // guarded by mutex_; oneByOne only
    std::uint64_t lastClear_ = 0;         // guarded by mutex_; the generation a clear made
    std::deque<Forgotten> forgotten_;     // guarded by mutex_; since lastClear_, newest last
    std::size_t placed_ = 0;              // guarded by mutex_
};

} // namespace pellmark
