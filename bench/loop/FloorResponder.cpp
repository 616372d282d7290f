/*
 * Sets up a fanotify content-class group with an open-permission mark on one directory and an
 * eventfd to stop on, then answers from a thread or a forked child. The destructor signals the
 * eventfd, waits for the answerer, then closes both descriptors. Any failed setup step records
 * problem_ and starts no answerer, so the destructor then only closes what was opened.
 */
#include "bench/loop/FloorResponder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace pellmark::bench {

FloorResponder::FloorResponder(const std::string& directory, Placement placement) {
    // The flags the extension's group has: the kernel opens every reported
    // file with them, and that open belongs to the floor.
    group_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE | O_CLOEXEC | O_NONBLOCK);
    if (group_ < 0) {
        problem_ = std::string("fanotify_init was refused (CAP_SYS_ADMIN is needed): ") + std::strerror(errno);
        return;
    }
    // FAN_MARK_ONLYDIR makes the mark fail unless the path is a directory; FAN_EVENT_ON_CHILD
    // extends the open-permission events to the files directly inside it.
    if (::fanotify_mark(group_, FAN_MARK_ADD | FAN_MARK_ONLYDIR, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        directory.c_str())
        != 0) {
        problem_ = "fanotify_mark on " + directory + " failed: " + std::strerror(errno);
        return;
    }
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) {
        problem_ = std::string("eventfd failed: ") + std::strerror(errno);
        return;
    }
    if (placement == Placement::thread) {
        thread_ = std::thread([this] { answerUntilStopped(); });
        return;
    }
    // The child only makes system calls until it exits: safe after fork in
    // a process with threads.
    child_ = ::fork();
    if (child_ == 0) {
        answerUntilStopped();
        ::_exit(0);
    }
    if (child_ < 0) {
        problem_ = std::string("fork failed: ") + std::strerror(errno);
    }
}

FloorResponder::~FloorResponder() {
    // Only a running answerer needs the signal: adding one to the eventfd makes it readable, which
    // ends the answerer's poll.
    if (thread_.joinable() || child_ > 0) {
        const std::uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (child_ > 0) {
        ::waitpid(child_, nullptr, 0);
    }
    for (const int fd : {stop_, group_}) {
        if (fd >= 0) ::close(fd);
    }
}

void FloorResponder::answerUntilStopped() const {
    alignas(fanotify_event_metadata) char buffer[4096];
    pollfd waiting[] = {{group_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The stop is checked before reading, so events pending at that moment are not answered
        // here.
        if (waiting[1].revents != 0) return;
        ssize_t length = ::read(group_, buffer, sizeof buffer);
        for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, length);
             event = FAN_EVENT_NEXT(event, length)) {
            // An event without a file descriptor has nothing to answer or close.
            if (event->fd < 0) continue;
            const fanotify_response allow{event->fd, FAN_ALLOW};
            (void)!::write(group_, &allow, sizeof allow);
            ::close(event->fd);
        }
    }
}

} // namespace pellmark::bench
