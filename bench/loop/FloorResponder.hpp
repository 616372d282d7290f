// The least any fanotify guard can cost an opener: a group of its own that
// answers FAN_ALLOW to every open in one directory, from a thread of this
// process, without looking at anything. The protection loop is measured
// against it.
#pragma once

#include <optional>
#include <string>
#include <thread>

namespace pellmark::bench {

class FloorResponder {
public:
    // Guards the opens of the files in `directory` (which must exist).
    explicit FloorResponder(const std::string& directory);
    // Stops answering and closes the group; the kernel lets whatever was
    // still waiting through.
    ~FloorResponder();
    FloorResponder(const FloorResponder&) = delete;
    FloorResponder& operator=(const FloorResponder&) = delete;

    // Why it does not answer (fanotify refused, most often for want of
    // CAP_SYS_ADMIN), or nothing when it does.
    const std::optional<std::string>& problem() const { return problem_; }

private:
    void answerUntilStopped() const;

    int group_ = -1;
    int stop_ = -1; // an eventfd: readable once the destructor runs
    std::optional<std::string> problem_;
    std::thread thread_;
};

} // namespace pellmark::bench
