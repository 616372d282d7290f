#include "platform/es/PidfdFacts.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

namespace {

constexpr long pidfsMagic = 0x50494446; // PIDFS_MAGIC

// The first version of PIDFD_GET_INFO's record. Debian 12's kernel headers
// predate it; the layout is the kernel's ABI and only ever grows.
struct PidfdInfo {
    std::uint64_t mask = 0;
    std::uint64_t cgroupId = 0;
    std::uint32_t pid = 0;
    std::uint32_t tgid = 0;
    std::uint32_t ppid = 0;
    std::uint32_t ids[8] = {}; // real, effective, saved and file-system user and group
    std::uint32_t spare = 0;
};
static_assert(sizeof(PidfdInfo) == 64);
constexpr unsigned long pidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);

} // namespace

bool pidfdsNameInstances() {
    static const bool named = [] {
        const FileDescriptor own(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
        struct statfs filesystem {};
        return own.valid() && ::fstatfs(own.get(), &filesystem) == 0 &&
               static_cast<long>(filesystem.f_type) == pidfsMagic;
    }();
    return named;
}

std::optional<std::uint64_t> pidfdInstance(int pidfd) {
    struct stat status {};
    if (::fstat(pidfd, &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_ino);
}

bool pidfdStillHoldsItsPid(int pidfd) {
    // Signal 0 only checks; EPERM still means the process is there.
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0 || errno == EPERM;
}

std::optional<pid_t> pidfdParent(int pidfd) {
    PidfdInfo info;
    if (::ioctl(pidfd, pidfdGetInfo, &info) != 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(info.ppid);
}

} // namespace pellmark
