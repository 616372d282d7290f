// The least any fanotify guard can cost an opener: a group of its own that
// answers FAN_ALLOW to every open in one directory without looking at
// anything. The protection loop is measured against it.
//
// Where it answers from matters as much as what it does: a guard is a
// process of its own, and waking a thread of another process costs the
// opener a switch of address space that a thread of its own process does
// not. So the floor of any guard answers from a child process; the thread
// placement shows what the same responder costs inside the opener's process.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <thread>

namespace pellmark::bench {

class FloorResponder {
public:
    enum class Placement { thread, process };

    // Guards the opens of the files in `directory` (which must exist).
    explicit FloorResponder(const std::string& directory, Placement placement = Placement::thread);
    // Stops answering and closes the group; the kernel lets whatever was
    // still waiting through.
    ~FloorResponder();
    FloorResponder(const FloorResponder&) = delete;
    FloorResponder& operator=(const FloorResponder&) = delete;

    // Why it does not answer (fanotify refused, most often for want of
    // CAP_SYS_ADMIN), or nothing when it does.
    const std::optional<std::string>& problem() const { return problem_; }
    // The process that answers; -1 for the thread placement.
    pid_t process() const { return child_; }

private:
    void answerUntilStopped() const;

    int group_ = -1;
    int stop_ = -1; // an eventfd: readable once the destructor runs
    std::optional<std::string> problem_;
    std::thread thread_;
    pid_t child_ = -1;
};

} // namespace pellmark::bench
