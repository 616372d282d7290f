#include "platform/es/ProcessInstanceCache.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/es/PidfdFacts.hpp"
#include "platform/es/ProcessFacts.hpp"
#include "platform/system/ProcessStatus.hpp"

namespace pellmark {

namespace {

std::optional<ESFileStat> executableIn(int directory) {
    struct stat status;
    // stat, not open: the executable may lie inside the watched scope.
    if (::fstatat(directory, "exe", &status, 0) != 0) {
        return std::nullopt;
    }
    return esFileStatOf(status);
}

} // namespace

std::optional<ProcessInstanceCache::Instance> ProcessInstanceCache::lookUp(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    if (const Entry* known = entries_.find(pid)) {
        if (auto executable = executableIn(known->directory.get())) {
            return Instance{known->token, known->parent, false, executable, known->directory.get(), known->pidfd.get()};
        }
        // Reaped (the pid may be another process's by now), or its
        // executable is out of sight: looked at afresh.
    }
    return lookUpAfresh(pid);
}

std::optional<ProcessInstanceCache::Instance> ProcessInstanceCache::lookUpAfresh(pid_t pid) {
    // The pidfd first: once the directory shows a live process after it was
    // opened, both name the same instance (no two processes hold one pid at
    // once).
    FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    FileDescriptor directory = FileDescriptor::open("/proc/" + std::to_string(pid), O_PATH | O_DIRECTORY);
    if (!directory.valid()) {
        return std::nullopt;
    }
    const auto status = readProcessStatusAt(directory.get());
    if (!status) {
        return std::nullopt;
    }
    if (pidfd.valid() && !pidfdStillHoldsItsPid(pidfd.get())) {
        pidfd.reset();
    }
    const ESAuditToken token{pid, status->startTime};
    Instance instance{token, status->ppid, true, executableIn(directory.get()), directory.get(), pidfd.get()};
    entries_.insertOrAssign(pid, Entry{std::move(directory), std::move(pidfd), token, status->ppid});
    return instance;
}

std::optional<std::string> ProcessInstanceCache::executablePath(pid_t pid,
                                                               const std::optional<ESFileStat>& executable) {
    Entry* entry = entries_.find(pid);
    if (entry == nullptr) {
        return std::nullopt;
    }
    if (!executable || entry->executablePathIdentity != executable || !entry->executablePath) {
        // Read after the identity was taken: a rename in between leaves a
        // newer path under an older identity, which the next event's
        // identity no longer matches.
        entry->executablePath = readLinkTextAt(entry->directory.get(), "exe");
        entry->executablePathIdentity = executable;
    }
    return entry->executablePath;
}

void ProcessInstanceCache::refreshParent(pid_t pid) {
    Entry* entry = entries_.find(pid);
    if (entry == nullptr) {
        return;
    }
    // PIDFD_GET_INFO (6.13 and later) is one call; /proc/PID/stat three.
    if (const auto parent = entry->pidfd.valid() ? pidfdParent(entry->pidfd.get()) : std::nullopt) {
        entry->parent = *parent;
    } else if (const auto status = readProcessStatusAt(entry->directory.get())) {
        entry->parent = status->ppid;
    }
}

std::size_t ProcessInstanceCache::capacityForDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 4096;
    }
    // A quarter of the descriptors, so that events, sockets and the
    // database always have theirs.
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 8, 16, 4096);
}

} // namespace pellmark
