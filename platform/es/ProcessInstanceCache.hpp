// The pid version (start time) of each process instance that opened a
// watched file, by its pidfs inode number, so that /proc/PID/stat is read
// once per instance rather than once per event. An instance's start time
// never changes and its inode number is never handed out again, so an entry
// is never stale; beyond the capacity the oldest go. Used by the fanotify
// reader thread only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/es/BoundedMap.hpp"
#include "platform/es/ESMessage.hpp"

namespace pellmark {

class ProcessInstanceCache {
public:
    struct Instance {
        ESAuditToken token;
        // When /proc was read for this event: the parent it showed.
        std::optional<pid_t> ppid;
    };

    explicit ProcessInstanceCache(std::size_t capacity) : startTimes_(capacity) {}

    // The instance behind `pidfd` (the event's process, `pid`); nothing when
    // the process went before its start time could be read for certain.
    std::optional<Instance> lookUp(pid_t pid, int pidfd);

    std::size_t size() const { return startTimes_.size(); }

private:
    BoundedMap<std::uint64_t, std::uint64_t, std::hash<std::uint64_t>> startTimes_;
};

} // namespace pellmark
