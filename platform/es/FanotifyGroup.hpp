// The fanotify group behind one client: its descriptor, and the one way an
// answer is written to it. close() waits for answers being written and
// refuses later ones, so a descriptor number is never written to after it
// was closed (and perhaps reused). Marks go through it for the same reason.
#pragma once

#include <cstdint>
#include <shared_mutex>

namespace pellmark {

class FanotifyGroup {
public:
    explicit FanotifyGroup(int fd) : fd_(fd) {}
    ~FanotifyGroup();
    FanotifyGroup(const FanotifyGroup&) = delete;
    FanotifyGroup& operator=(const FanotifyGroup&) = delete;

    // Only the reader thread reads events, and it is stopped before close().
    int fd() const { return fd_; }

    // Answers the permission event behind `eventFd`; false when the group is
    // closed or the kernel refused the answer.
    bool respond(int eventFd, bool allow);
    // fanotify_mark on the group; false with errno set when the group is
    // closed (EBADF) or the kernel refused.
    bool mark(unsigned int flags, std::uint64_t mask, int directoryFd, const char* path);
    void close();

private:
    std::shared_mutex mutex_;
    int fd_; // written under mutex_ (exclusive) only by close()
};

} // namespace pellmark
