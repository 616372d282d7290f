/*
 * Runs the rename watch: start() turns the follow and skip paths into one filesystem mark per
 * distinct device, and run() reports the markable filesystems before it waits on the fanotify
 * group, the mount table and the report socket. Group events are read in batches by readEvents,
 * split into records by handleEvent, and resolved to a file by reportName. Every outcome leaves as
 * one encoded NameWatchReport through report(). A failed send sets guardGone_, which ends both the
 * read loop and run().
 */
#include "platform/es/FanotifyRenameFollower.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/es/ESLog.hpp"

namespace pellmark {

namespace {

// FAN_ONDIR is needed so that creates and moves of directories are reported at all; handleEvent
// then tells them apart from file events by this bit.
constexpr std::uint64_t namedEvents = FAN_MOVED_TO | FAN_CREATE | FAN_ONDIR;

// handleEvent copies the kernel's fsid from the event byte for byte into an fsid_t and compares it
// with statfs's f_fsid, which only works if both have the same size.
static_assert(sizeof(fsid_t) == sizeof(__kernel_fsid_t), "statfs and fanotify name a filesystem alike");

// Reads from offset 0 with pread each time, so the same mountinfo descriptor can be read again
// after every change without reopening or seeking it.
std::string readWhole(int fd) {
    std::string text;
    char buffer[8192];
    off_t offset = 0;
    for (;;) {
        const ssize_t length = ::pread(fd, buffer, sizeof buffer, offset);
        if (length < 0 && errno == EINTR) continue;
        // Any error other than EINTR, or end of file, ends the read with what was read so far.
        if (length <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(length));
        offset += length;
    }
}

// How often each device is mounted in this namespace, and the one mount of
// those mounted once, whole.
struct MountCounts {
    // Keyed by device number: each mountinfo line naming the device adds one.
    std::map<dev_t, int> mounts;
    // The mount id of a line whose root is "/". It is only used when the device's count is exactly
    // 1.
    std::map<dev_t, int> wholeMountId;
};

// Each mountinfo line starts with mount id, parent id, major:minor and root. For "36 25 8:1 / /mnt
// ..." device 8:1 gets count 1 and whole mount 36. A second line "40 25 8:1 /sub /srv ..." raises
// the count to 2, so reportFilesystems leaves that device out.
MountCounts countMounts(const std::string& table) {
    MountCounts counts;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int mountId = -1;
        int parentId = -1;
        std::string device;
        std::string root;
        // Lines too short to hold the four fields are skipped.
        if (!(fields >> mountId >> parentId >> device >> root)) continue;
        unsigned int major = 0;
        unsigned int minor = 0;
        if (std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2) continue;
        const dev_t number = ::makedev(major, minor);
        ++counts.mounts[number];
        if (root == "/") counts.wholeMountId[number] = mountId;
    }
    return counts;
}

// Room for a struct file_handle with the largest handle the kernel makes.
struct HandleBuffer {
    // Sized and aligned for a header followed by MAX_HANDLE_SZ handle bytes, so any handle the
    // kernel returns or an event carries fits.
    alignas(file_handle) char bytes[sizeof(file_handle) + MAX_HANDLE_SZ];

    file_handle* get() { return reinterpret_cast<file_handle*>(bytes); }
};

} // namespace

// Returns null when fanotify_init fails, when no follow path could be opened and marked, or when
// the mount table cannot be opened.
std::unique_ptr<FanotifyRenameFollower> FanotifyRenameFollower::start(const std::vector<std::string>& follow,
                                                                      const std::vector<std::string>& skip,
                                                                      int reportSocket) {
    // Paths that cannot be stat'ed switch nothing off.
    std::vector<dev_t> switchedOff;
    for (const std::string& path : skip) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) switchedOff.push_back(status.st_dev);
    }
    // FAN_NONBLOCK lets readEvents drain the group until EAGAIN without blocking between polls.
    FileDescriptor group(::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC | FAN_NONBLOCK,
                                         O_RDONLY | O_CLOEXEC));
    if (!group) {
        esLogger().info("No ignore marks: cannot follow renames ({})", std::strerror(errno));
        return nullptr;
    }
    std::vector<Followed> followed;
    for (const std::string& path : follow) {
        Followed candidate;
        struct stat status {};
        struct statfs filesystem {};
        // A real descriptor, not O_PATH: open_by_handle_at takes no other.
        // Opening a directory raises no open event the guard asks for.
        candidate.anchor = FileDescriptor::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!candidate.anchor || ::fstat(candidate.anchor.get(), &status) != 0 ||
            ::fstatfs(candidate.anchor.get(), &filesystem) != 0) {
            continue;
        }
        candidate.device = status.st_dev;
        candidate.fsid = filesystem.f_fsid;
        bool known = false;
        // A device is marked once: paths on a switched-off device, or on one already followed, are
        // dropped.
        for (const dev_t device : switchedOff) known = known || device == candidate.device;
        for (const Followed& other : followed) known = known || other.device == candidate.device;
        if (known) continue;
        // One mark covers the whole filesystem holding the path. A failure only drops this path.
        if (::fanotify_mark(group.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, namedEvents, AT_FDCWD, path.c_str()) !=
            0) {
            esLogger().info("No ignore marks on {}: cannot follow its renames ({})", path, std::strerror(errno));
            continue;
        }
        followed.push_back(std::move(candidate));
    }
    FileDescriptor mounts = FileDescriptor::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // The group and anchors opened so far are closed by their owners when null is returned.
    if (followed.empty() || !mounts) return nullptr;
    return std::unique_ptr<FanotifyRenameFollower>(
        new FanotifyRenameFollower(std::move(group), std::move(mounts), reportSocket, std::move(followed)));
}

FanotifyRenameFollower::FanotifyRenameFollower(FileDescriptor group, FileDescriptor mounts, int reportSocket,
                                               std::vector<Followed> followed)
    : group_(std::move(group)), mounts_(std::move(mounts)), reportSocket_(reportSocket),
      followed_(std::move(followed)) {}

FanotifyRenameFollower::Ending FanotifyRenameFollower::run() {
    // Renames are followed from here on: marks may begin.
    reportFilesystems();
    // Socket first, then the mount table, then events, so the guard closing its end wins over the
    // other work within one wakeup.
    pollfd watched[3] = {{group_.get(), POLLIN, 0}, {mounts_.get(), POLLPRI, 0}, {reportSocket_, POLLIN, 0}};
    while (!guardGone_) {
        if (::poll(watched, 3, -1) < 0) {
            if (errno == EINTR) continue;
            esLogger().fault("Polling the rename watch failed: {}", std::strerror(errno));
            return Ending::failed;
        }
        // The guard never writes: its end became readable because it closed.
        if (watched[2].revents != 0) return Ending::guardGone;
        // POLLPRI on mountinfo signals a change to the mount table; the whole table is read again
        // and reported afresh.
        if (watched[1].revents != 0) reportFilesystems();
        // readEvents returns true when the guard is gone; the loop condition then ends run().
        if (watched[0].revents != 0 && !readEvents()) return Ending::failed;
    }
    return Ending::guardGone;
}

bool FanotifyRenameFollower::readEvents() {
    alignas(fanotify_event_metadata) char buffer[8192];
    // Reads until the nonblocking group has nothing left (EAGAIN) or a send to the guard fails.
    while (!guardGone_) {
        const ssize_t length = ::read(group_.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && errno == EAGAIN) return true;
        if (length <= 0) {
            esLogger().fault("Reading the rename watch failed: {}", length < 0 ? std::strerror(errno) : "end of file");
            return false;
        }
        std::size_t offset = 0;
        const auto total = static_cast<std::size_t>(length);
        // Walks the records of one read; each one's event_len moves to the next.
        while (total - offset >= sizeof(fanotify_event_metadata)) {
            fanotify_event_metadata event;
            std::memcpy(&event, buffer + offset, sizeof event);
            // A record whose length is too short or runs past the read leaves the rest of the
            // buffer unreadable, so every mark is cleared and the batch is dropped.
            if (event.event_len < sizeof event || event.event_len > total - offset) {
                reportClear();
                break;
            }
            handleEvent(buffer + offset, event.event_len);
            offset += event.event_len;
        }
    }
    return true;
}

void FanotifyRenameFollower::handleEvent(const char* record, std::size_t length) {
    fanotify_event_metadata event;
    std::memcpy(&event, record, sizeof event);
    // Closes a descriptor only when the event carries one, so none is held past this call.
    if (event.fd >= 0) ::close(event.fd);
    const bool directory = (event.mask & FAN_ONDIR) != 0;
    // A directory that is only created holds no file yet, so no mark can have gone astray.
    if (directory && (event.mask & FAN_MOVED_TO) == 0) return; // a new, empty directory
    if ((event.mask & FAN_Q_OVERFLOW) != 0 || directory) {
        // A folder moved carries every file below it to new names.
        return reportClear();
    }
    // After the metadata come info records, each led by a header whose len covers the whole
    // record.
    std::size_t offset = event.metadata_len;
    while (length - offset >= sizeof(fanotify_event_info_fid)) {
        fanotify_event_info_fid info;
        std::memcpy(&info, record + offset, sizeof info);
        if (info.hdr.len < sizeof info || info.hdr.len > length - offset) break;
        if (info.hdr.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
            const char* handleStart = record + offset + sizeof info;
            file_handle header;
            std::memcpy(&header, handleStart, sizeof header);
            // A DFID_NAME record holds the info header, then a file_handle header with
            // handle_bytes of handle, then a NUL-terminated name. With handle_bytes 8 the handle
            // takes 16 bytes, and the name must end within the record's remaining bytes.
            const std::size_t handleSize = sizeof header + header.handle_bytes;
            const char* name = handleStart + handleSize;
            if (handleSize < info.hdr.len - sizeof info &&
                std::memchr(name, '\0', info.hdr.len - sizeof info - handleSize) != nullptr &&
                header.handle_bytes <= MAX_HANDLE_SZ) {
                // Copied into an aligned buffer, since the record's bytes carry no alignment for
                // file_handle.
                HandleBuffer directoryHandle{};
                std::memcpy(directoryHandle.bytes, handleStart, handleSize);
                fsid_t fsid;
                std::memcpy(&fsid, &info.fsid, sizeof fsid);
                return reportName(fsid, *directoryHandle.get(), name);
            }
        }
        offset += info.hdr.len;
    }
    // A name this watch could not read: the file it gave may be any.
    reportClear();
}

void FanotifyRenameFollower::reportName(const fsid_t& fsid, const file_handle& directory, const char* name) {
    const Followed* filesystem = nullptr;
    // The event's fsid picks the followed filesystem whose anchor can open handles from it. An
    // unknown fsid leaves the file unknown, so every mark is cleared.
    for (const Followed& entry : followed_) {
        if (std::memcmp(&entry.fsid, &fsid, sizeof fsid) == 0) filesystem = &entry;
    }
    if (!filesystem) return reportClear();
    const FileDescriptor directoryFd(
        ::open_by_handle_at(filesystem->anchor.get(), const_cast<file_handle*>(&directory), O_PATH | O_CLOEXEC));
    if (!directoryFd) {
        // A directory gone again took the name with it.
        if (errno != ESTALE) reportClear();
        return;
    }
    const FileDescriptor file(::openat(directoryFd.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        // Gone again: its next name, if any, comes as an event of its own.
        if (errno != ENOENT) reportClear();
        return;
    }
    struct stat status {};
    HandleBuffer handle{};
    // name_to_handle_at reads handle_bytes as the room available and writes the handle's real size
    // there.
    handle.get()->handle_bytes = MAX_HANDLE_SZ;
    int mountId = -1;
    if (::fstat(file.get(), &status) != 0 ||
        ::name_to_handle_at(file.get(), "", handle.get(), &mountId, AT_EMPTY_PATH) != 0) {
        return reportClear();
    }
    NameWatchReport arrived{.kind = NameWatchReport::Kind::arrived};
    arrived.device = status.st_dev;
    arrived.inode = status.st_ino;
    // The report holds the header and only the handle bytes the kernel wrote.
    arrived.handle.assign(handle.bytes, sizeof(file_handle) + handle.get()->handle_bytes);
    report(arrived);
}

void FanotifyRenameFollower::reportFilesystems() {
    // Each change sends the full list of markable filesystems, not a difference.
    const MountCounts counts = countMounts(readWhole(mounts_.get()));
    NameWatchReport markable{.kind = NameWatchReport::Kind::filesystems};
    for (const Followed& entry : followed_) {
        const auto mounts = counts.mounts.find(entry.device);
        const auto whole = counts.wholeMountId.find(entry.device);
        // Mounted twice, or a part of it mounted elsewhere: a file would
        // have names this watch cannot see the rules of.
        if (mounts == counts.mounts.end() || mounts->second != 1 || whole == counts.wholeMountId.end()) continue;
        // Entries past the limit are dropped so that the report stays within what
        // decodeNameWatchReport accepts.
        if (markable.filesystems.size() < nameWatchFilesystemLimit) {
            markable.filesystems.push_back({entry.device, whole->second});
        }
    }
    report(markable);
}

void FanotifyRenameFollower::reportClear() {
    report(NameWatchReport{.kind = NameWatchReport::Kind::clear});
}

void FanotifyRenameFollower::report(const NameWatchReport& report) {
    const std::string bytes = encodeNameWatchReport(report);
    // Blocking: a guard that falls behind holds this watch back, and the
    // kernel's queue overflowing then clears every mark.
    for (;;) {
        // One send per report, with MSG_NOSIGNAL so that a closed peer gives an error instead of
        // SIGPIPE.
        if (::send(reportSocket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0) return;
        if (errno == EINTR) continue;
        // Any other failure is taken as the guard being gone, which stops the read and poll loops.
        guardGone_ = true;
        return;
    }
}

} // namespace pellmark
