// The process instances that opened watched files lately, by pid, each with
// its /proc/PID directory held open. A held directory belongs to that one
// instance: once the process is reaped every lookup in it fails, even after
// the pid has gone to another process. So one fstatat of "exe" in it proves
// that the event's process is the instance remembered and gives the
// executable's identity (which execve changes under the same pid and start
// time), and /proc/PID/stat is read once per instance. Used by the fanotify
// reader thread only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>

#include "platform/es/BoundedMap.hpp"
#include "platform/es/ESMessage.hpp"
#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

class ProcessInstanceCache {
public:
    struct Instance {
        ESAuditToken token;
        // When /proc/PID/stat was read for this lookup: the parent it showed.
        std::optional<pid_t> ppid;
        // Nothing when the executable cannot be seen (a leader thread that
        // exited before the others).
        std::optional<ESFileStat> executable;
        // The instance's /proc/PID directory and a pidfd of it (-1 where the
        // kernel has no pidfd_open), held by the cache until the next lookUp.
        int directory = -1;
        int pidfd = -1;
    };

    explicit ProcessInstanceCache(std::size_t capacity) : entries_(capacity) {}

    // The instance that holds `pid` now; nothing when no process does, or
    // /proc cannot show it.
    std::optional<Instance> lookUp(pid_t pid);

    std::size_t size() const { return entries_.size(); }

    // How many instances fit beside the process's other descriptors: each
    // holds two.
    static std::size_t capacityForDescriptorLimit();

private:
    struct Entry {
        FileDescriptor directory;
        FileDescriptor pidfd;
        ESAuditToken token;
    };

    std::optional<Instance> lookUpAfresh(pid_t pid);

    BoundedMap<pid_t, Entry, std::hash<pid_t>> entries_;
};

} // namespace pellmark
