#include "platform/es/FanotifyNameWatch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "platform/es/ESLog.hpp"

namespace pellmark {

namespace {

constexpr std::uint64_t namedEvents = FAN_MOVED_TO | FAN_CREATE | FAN_ONDIR;

static_assert(sizeof(fsid_t) == sizeof(__kernel_fsid_t), "statfs and fanotify name a filesystem alike");

std::string readWhole(int fd) {
    std::string text;
    char buffer[8192];
    off_t offset = 0;
    for (;;) {
        const ssize_t length = ::pread(fd, buffer, sizeof buffer, offset);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(length));
        offset += length;
    }
}

// How often each device is mounted in this namespace, and the one mount of
// those mounted once, whole.
struct MountCounts {
    std::map<dev_t, int> mounts;
    std::map<dev_t, int> wholeMountId;
};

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

} // namespace

std::unique_ptr<FanotifyNameWatch> FanotifyNameWatch::start(const std::vector<FanotifyMark>& scope,
                                                            std::shared_ptr<FanotifyIgnoreMarks> marks) {
    std::vector<dev_t> switchedOff;
    for (const FanotifyMark& entry : scope) {
        struct stat status {};
        if (!entry.ignoreMarks && ::stat(entry.path.c_str(), &status) == 0) switchedOff.push_back(status.st_dev);
    }
    const int groupFd = ::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC | FAN_NONBLOCK,
                                        O_RDONLY | O_CLOEXEC);
    if (groupFd < 0) {
        esLogger().info("No ignore marks: cannot follow renames ({})", std::strerror(errno));
        return nullptr;
    }
    std::vector<Followed> followed;
    for (const FanotifyMark& entry : scope) {
        if (!entry.ignoreMarks) continue;
        Followed candidate;
        struct stat status {};
        struct statfs filesystem {};
        // A real descriptor, not O_PATH: open_by_handle_at takes no other.
        // Opening a directory raises no open event the guard asks for.
        candidate.anchorFd = ::open(entry.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (candidate.anchorFd < 0 || ::fstat(candidate.anchorFd, &status) != 0 ||
            ::fstatfs(candidate.anchorFd, &filesystem) != 0) {
            if (candidate.anchorFd >= 0) ::close(candidate.anchorFd);
            continue;
        }
        candidate.device = status.st_dev;
        candidate.fsid = filesystem.f_fsid;
        bool known = false;
        for (const dev_t device : switchedOff) known = known || device == candidate.device;
        for (const Followed& other : followed) known = known || other.device == candidate.device;
        if (known || ::fanotify_mark(groupFd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, namedEvents, AT_FDCWD,
                                     entry.path.c_str()) != 0) {
            if (!known) {
                esLogger().info("No ignore marks on {}: cannot follow its renames ({})", entry.path,
                                std::strerror(errno));
            }
            ::close(candidate.anchorFd);
            continue;
        }
        followed.push_back(candidate);
    }
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int mountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (followed.empty() || wakeFd < 0 || mountsFd < 0) {
        for (const Followed& entry : followed) ::close(entry.anchorFd);
        for (const int fd : {groupFd, wakeFd, mountsFd}) {
            if (fd >= 0) ::close(fd);
        }
        return nullptr;
    }
    return std::unique_ptr<FanotifyNameWatch>(
        new FanotifyNameWatch(std::move(marks), groupFd, wakeFd, mountsFd, std::move(followed)));
}

FanotifyNameWatch::FanotifyNameWatch(std::shared_ptr<FanotifyIgnoreMarks> marks, int groupFd, int wakeFd,
                                     int mountsFd, std::vector<Followed> followed)
    : marks_(std::move(marks)),
      groupFd_(groupFd),
      wakeFd_(wakeFd),
      mountsFd_(mountsFd),
      followed_(std::move(followed)) {
    // Marks become possible only now, with the renames already followed.
    refreshFilesystems();
    thread_ = std::thread([this] { run(); });
}

FanotifyNameWatch::~FanotifyNameWatch() {
    const std::uint64_t wake = 1;
    if (::write(wakeFd_, &wake, sizeof wake) != sizeof wake) {
        esLogger().fault("Cannot wake the rename watch: {}", std::strerror(errno));
    }
    if (thread_.joinable()) thread_.join();
    // Nothing follows renames any more: no mark may stay.
    marks_->setFilesystems({});
    for (const Followed& entry : followed_) ::close(entry.anchorFd);
    ::close(groupFd_);
    ::close(wakeFd_);
    ::close(mountsFd_);
}

void FanotifyNameWatch::run() {
    pollfd watched[3] = {{groupFd_, POLLIN, 0}, {mountsFd_, POLLPRI, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 3, -1) < 0) {
            if (errno == EINTR) continue;
            esLogger().fault("Polling the rename watch failed: {}", std::strerror(errno));
            break;
        }
        if (watched[2].revents != 0) return;
        if (watched[1].revents != 0) refreshFilesystems();
        if (watched[0].revents != 0 && !readEvents()) break;
    }
    // Renames are no longer followed.
    marks_->setFilesystems({});
}

bool FanotifyNameWatch::readEvents() {
    alignas(fanotify_event_metadata) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(groupFd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 && errno == EAGAIN) return true;
        if (length <= 0) {
            esLogger().fault("Reading the rename watch failed: {}", length < 0 ? std::strerror(errno) : "end of file");
            return false;
        }
        std::size_t offset = 0;
        const auto total = static_cast<std::size_t>(length);
        while (total - offset >= sizeof(fanotify_event_metadata)) {
            fanotify_event_metadata event;
            std::memcpy(&event, buffer + offset, sizeof event);
            if (event.event_len < sizeof event || event.event_len > total - offset) {
                marks_->clear();
                break;
            }
            handleEvent(buffer + offset, event.event_len);
            offset += event.event_len;
        }
    }
}

void FanotifyNameWatch::handleEvent(const char* record, std::size_t length) {
    fanotify_event_metadata event;
    std::memcpy(&event, record, sizeof event);
    if (event.fd >= 0) ::close(event.fd);
    const bool directory = (event.mask & FAN_ONDIR) != 0;
    if (directory && (event.mask & FAN_MOVED_TO) == 0) return; // a new, empty directory
    if ((event.mask & FAN_Q_OVERFLOW) != 0 || directory) {
        // A folder moved carries every file below it to new names.
        marks_->clear();
        return;
    }
    std::size_t offset = event.metadata_len;
    while (length - offset >= sizeof(fanotify_event_info_fid)) {
        fanotify_event_info_fid info;
        std::memcpy(&info, record + offset, sizeof info);
        if (info.hdr.len < sizeof info || info.hdr.len > length - offset) break;
        if (info.hdr.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
            const char* handleStart = record + offset + sizeof info;
            file_handle header;
            std::memcpy(&header, handleStart, sizeof header);
            const std::size_t handleSize = sizeof header + header.handle_bytes;
            const char* name = handleStart + handleSize;
            if (handleSize < info.hdr.len - sizeof info &&
                std::memchr(name, '\0', info.hdr.len - sizeof info - handleSize) != nullptr) {
                alignas(file_handle) char directory[sizeof(file_handle) + MAX_HANDLE_SZ];
                if (header.handle_bytes <= MAX_HANDLE_SZ) {
                    std::memcpy(directory, handleStart, handleSize);
                    fsid_t fsid;
                    std::memcpy(&fsid, &info.fsid, sizeof fsid);
                    forgetName(fsid, *reinterpret_cast<const file_handle*>(directory), name);
                    return;
                }
            }
        }
        offset += info.hdr.len;
    }
    // A name this watch could not read: the file it gave may be any.
    marks_->clear();
}

void FanotifyNameWatch::forgetName(const fsid_t& fsid, const file_handle& directory, const char* name) {
    const Followed* filesystem = nullptr;
    for (const Followed& entry : followed_) {
        if (std::memcmp(&entry.fsid, &fsid, sizeof fsid) == 0) filesystem = &entry;
    }
    if (!filesystem) return marks_->clear();
    const int directoryFd =
        ::open_by_handle_at(filesystem->anchorFd, const_cast<file_handle*>(&directory), O_PATH | O_CLOEXEC);
    if (directoryFd < 0) {
        // A directory gone again took the name with it.
        if (errno != ESTALE) marks_->clear();
        return;
    }
    const int fileFd = ::openat(directoryFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(directoryFd);
    if (fileFd < 0) {
        // Gone again: its next name, if any, comes as an event of its own.
        if (error != ENOENT) marks_->clear();
        return;
    }
    marks_->forget(fileFd);
    ::close(fileFd);
}

void FanotifyNameWatch::refreshFilesystems() {
    const MountCounts counts = countMounts(readWhole(mountsFd_));
    std::vector<FanotifyIgnoreMarks::Filesystem> markable;
    for (const Followed& entry : followed_) {
        const auto mounts = counts.mounts.find(entry.device);
        const auto whole = counts.wholeMountId.find(entry.device);
        // Mounted twice, or a part of it mounted elsewhere: a file would
        // have names this watch cannot see the rules of.
        if (mounts == counts.mounts.end() || mounts->second != 1 || whole == counts.wholeMountId.end()) continue;
        markable.push_back({entry.device, whole->second, entry.anchorFd});
    }
    marks_->setFilesystems(std::move(markable));
}

} // namespace pellmark
