#include "platform/es/FanotifyIgnoreMarks.hpp"

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/es/ESLog.hpp"

namespace pellmark {

namespace {

constexpr unsigned int placeFlags = FAN_MARK_ADD | FAN_MARK_IGNORE_SURV | FAN_MARK_EVICTABLE;
constexpr unsigned int removeFlags = FAN_MARK_REMOVE | FAN_MARK_IGNORE;

// Room for a struct file_handle with the largest handle the kernel makes.
struct HandleBuffer {
    alignas(file_handle) char bytes[sizeof(file_handle) + MAX_HANDLE_SZ];

    file_handle* get() { return reinterpret_cast<file_handle*>(bytes); }
};

// fanotify_mark takes no O_PATH descriptor as the object itself (only as a
// directory to look up from): a file reopened by handle or by name is
// reached through its /proc/self/fd link instead.
bool removeMarkOf(FanotifyGroup& group, int pathFd) {
    const std::string link = "/proc/self/fd/" + std::to_string(pathFd);
    return group.mark(removeFlags, FAN_OPEN_PERM, AT_FDCWD, link.c_str());
}

// Gone already, never marked, or the group is closed and its marks with
// it: nothing is left to remove.
bool nothingToRemove(int error) { return error == ENOENT || error == ESTALE || error == EBADF; }

} // namespace

FanotifyIgnoreMarks::FanotifyIgnoreMarks(std::shared_ptr<FanotifyGroup> group, Removal removal)
    : group_(std::move(group)), removal_(removal) {}

bool FanotifyIgnoreMarks::place(int eventFd, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation < lastClear_ || filesystems_.empty()) return false;
    if (removal_ == Removal::oneByOne && tracked_.size() >= trackedLimit) return false;
    struct stat status {};
    // A second name could be one a rule protects; only files can be left
    // unasked (a directory's ignore mask would cover its children).
    if (::fstat(eventFd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) return false;
    if (renamedSince(generation, status)) return false;
    HandleBuffer handle{};
    handle.get()->handle_bytes = MAX_HANDLE_SZ;
    int mountId = -1;
    if (::name_to_handle_at(eventFd, "", handle.get(), &mountId, AT_EMPTY_PATH) != 0) return false;
    const Filesystem* filesystem = filesystemOf(status.st_dev, mountId);
    if (!filesystem) return false;
    if (!group_->mark(placeFlags, FAN_OPEN_PERM, eventFd, nullptr)) return false;
    if (removal_ == Removal::oneByOne) {
        tracked_.push_back(
            {filesystem->anchorFd, std::string(handle.bytes, sizeof(file_handle) + handle.get()->handle_bytes)});
    }
    ++placed_;
    return true;
}

bool FanotifyIgnoreMarks::renamedSince(std::uint64_t generation, const struct stat& status) const {
    // Entries older than the oldest kept may have named this file.
    if (!forgotten_.empty() && forgotten_.front().generation > generation + 1 &&
        forgotten_.size() >= forgottenLimit) {
        return true;
    }
    for (auto entry = forgotten_.rbegin(); entry != forgotten_.rend() && entry->generation > generation; ++entry) {
        if (entry->device == status.st_dev && entry->inode == status.st_ino) return true;
    }
    return false;
}

const FanotifyIgnoreMarks::Filesystem* FanotifyIgnoreMarks::filesystemOf(dev_t device, int mountId) const {
    for (const Filesystem& filesystem : filesystems_) {
        if (filesystem.device == device && filesystem.mountId == mountId) return &filesystem;
    }
    return nullptr;
}

void FanotifyIgnoreMarks::clear() {
    std::lock_guard lock(mutex_);
    clearLocked();
}

void FanotifyIgnoreMarks::clearLocked() {
    lastClear_ = generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
    forgotten_.clear();
    if (removal_ == Removal::flush) {
        // Inode marks only: the scope's filesystem and mount marks stay.
        if (placed_ > 0 && !group_->mark(FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr) && !nothingToRemove(errno)) {
            esLogger().fault("Cannot flush the ignore marks: {}", std::strerror(errno));
        }
    } else {
        std::size_t failures = 0;
        int lastError = 0;
        for (Tracked& entry : tracked_) {
            const int fd = ::open_by_handle_at(entry.anchorFd, reinterpret_cast<file_handle*>(entry.handle.data()),
                                               O_PATH | O_CLOEXEC);
            const bool removed = fd >= 0 && removeMarkOf(*group_, fd);
            if (!removed && !nothingToRemove(errno)) {
                ++failures;
                lastError = errno;
            }
            if (fd >= 0) ::close(fd);
        }
        if (failures > 0) {
            esLogger().fault("Cannot remove {} ignore mark(s): {}", failures, std::strerror(lastError));
        }
        tracked_.clear();
    }
    placed_ = 0;
}

void FanotifyIgnoreMarks::forget(dev_t device, ino_t inode, const std::function<FileDescriptor()>& reopen) {
    std::lock_guard lock(mutex_);
    const std::uint64_t generation = generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (forgotten_.size() >= forgottenLimit) forgotten_.pop_front();
    forgotten_.push_back({generation, device, inode});
    // No mark can be placed while the lock is held, and every later
    // placement sees this file among the forgotten.
    if (placed_ == 0) return;
    const FileDescriptor file = reopen();
    if (!file) {
        // Gone, and its mark with its inode; for any other reason the file
        // may still carry one.
        if (errno != ESTALE) clearLocked();
        return;
    }
    if (!removeMarkOf(*group_, file.get()) && !nothingToRemove(errno)) {
        // The mark may still be there: take them all away instead.
        esLogger().error("Cannot remove an ignore mark ({}): removing them all", std::strerror(errno));
        clearLocked();
    }
}

void FanotifyIgnoreMarks::setFilesystems(std::vector<Filesystem> filesystems) {
    std::lock_guard lock(mutex_);
    clearLocked();
    filesystems_ = std::move(filesystems);
}

std::size_t FanotifyIgnoreMarks::placedCount() const {
    std::lock_guard lock(mutex_);
    return placed_;
}

} // namespace pellmark
