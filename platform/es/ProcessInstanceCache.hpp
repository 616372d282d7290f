// The process instances that opened watched files lately, by pid, each with
// its /proc/PID directory held open. A held directory belongs to that one
// instance: once the process is reaped every lookup in it fails, even after
// the pid has gone to another process. So one fstatat of "exe" in it proves
// that the event's process is the instance remembered and gives the
// executable's identity (which execve changes under the same pid and start
// time), and /proc/PID/stat is read once per instance, the executable's
// path once per identity of the executable. Used by the fanotify reader
// thread only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/es/BoundedMap.hpp"
#include "platform/es/ESMessage.hpp"
#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

class ProcessInstanceCache {
public:
    struct Instance {
        ESAuditToken token;
        // The parent as read when the instance was first seen, or by
        // refreshParent since.
        pid_t ppid = 0;
        // Whether this lookup read /proc/PID/stat, and the parent with it.
        bool parentJustRead = false;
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

    // The path `exe` shows in the directory of the instance lookUp last gave
    // for `pid`, read again only when `executable`, that lookup's identity
    // of it, is not the one the path was read under. Renaming or removing
    // the executable changes its change time, so either is seen at once.
    // Nothing when the link cannot be read or the pid has no entry.
    std::optional<std::string> executablePath(pid_t pid, const std::optional<ESFileStat>& executable);

    // Reads the parent of the instance lookUp last gave for `pid` again, for
    // its later lookups: a process whose parent ends goes to another. Read
    // after an event is answered, so that no opener waits for it.
    void refreshParent(pid_t pid);

    std::size_t size() const { return entries_.size(); }

    // How many instances fit beside the process's other descriptors: each
    // holds two.
    static std::size_t capacityForDescriptorLimit();

private:
    struct Entry {
        FileDescriptor directory;
        FileDescriptor pidfd;
        ESAuditToken token;
        pid_t parent = 0;
        // The path last read, with the executable's identity at that time.
        std::optional<std::string> executablePath;
        std::optional<ESFileStat> executablePathIdentity;
    };

    std::optional<Instance> lookUpAfresh(pid_t pid);

    BoundedMap<pid_t, Entry, std::hash<pid_t>> entries_;
};

} // namespace pellmark
