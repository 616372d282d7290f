/*
 * Guards the group's descriptor with a shared mutex: respond() and mark() hold it shared while
 * they use fd_, and close() takes it exclusively, so close() waits for them and leaves -1, which
 * later calls refuse.
 */
#include "platform/es/FanotifyGroup.hpp"

#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace pellmark {

FanotifyGroup::~FanotifyGroup() {
    close();
}

bool FanotifyGroup::respond(int eventFd, bool allow) {
    std::shared_lock lock(mutex_);
    if (fd_ < 0) {
        return false;
    }
    const fanotify_response response{eventFd, static_cast<__u32>(allow ? FAN_ALLOW : FAN_DENY)};
    for (;;) {
        const ssize_t written = ::write(fd_, &response, sizeof response);
        if (written == static_cast<ssize_t>(sizeof response)) {
            return true;
        }
        // A write interrupted by a signal is retried; a short write or any other error reports the
        // answer as not given.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

bool FanotifyGroup::mark(unsigned int flags, std::uint64_t mask, int directoryFd, const char* path) {
    std::shared_lock lock(mutex_);
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return ::fanotify_mark(fd_, flags, mask, directoryFd, path) == 0;
}

void FanotifyGroup::close() {
    std::unique_lock lock(mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace pellmark
