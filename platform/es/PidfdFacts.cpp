#include "platform/es/PidfdFacts.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace pellmark {

namespace {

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
