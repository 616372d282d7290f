/*
 * Notifications are files in one directory. post() writes the poster's pid into the name's file
 * and closes it. A shared Watcher turns inotify's close-after-write events into deliveries through
 * its ObserverRegistry. The watch starts on the first registerObserver() and reads on a strand of
 * the I/O loop. The destructor cancels every observer and closes the descriptor on that strand,
 * and pending reads keep the Watcher alive until they finish.
 */
#include "platform/notify/RealNotificationCenter.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/strand.hpp>

#include "platform/dispatch/AsioEventLoop.hpp"
#include "platform/log/Logger.hpp"
#include "platform/notify/ObserverRegistry.hpp"
#include "platform/system/FileDescriptor.hpp"
#include "platform/system/RuntimeDirectory.hpp"

namespace pellmark {
namespace {

const log::Logger& notifyLog() { return log::logger("notify"); }

// Reads errno, so it must be called straight after the failing system call.
[[noreturn]] void fail(const std::string& what) { throw NotifyError(what + ": " + std::strerror(errno)); }

// Rethrows directory failures as NotifyError, the error type the center's methods declare.
void ensureNotifyDirectory(const std::filesystem::path& directory) {
    try {
        ensureDirectory(directory, 0755);
    } catch (const std::system_error& error) {
        throw NotifyError(error.what());
    }
}

} // namespace

// The inotify watch and its read loop. Reads hold the watcher, so it lives
// until the descriptor is closed on its strand.
struct RealNotificationCenter::Watcher : std::enable_shared_from_this<Watcher> {
    explicit Watcher(asio::io_context& context) : strand(asio::make_strand(context)) {}

    // Starts the watch once; later calls return at once. Synchronous, so a
    // post made after registerObserver() returns is never missed.
    void start(const std::filesystem::path& directory) {
        std::lock_guard lock(startMutex);
        if (started) return;
        // Non-blocking, so asio can read the descriptor without stalling the loop. Close-on-exec
        // keeps the watch out of child processes.
        FileDescriptor fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!fd) fail("Cannot watch notifications");
        // IN_ONLYDIR makes the watch fail unless the path is a directory. The two self events
        // report the directory being deleted or moved.
        if (::inotify_add_watch(fd.get(), directory.c_str(),
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
            fail("Cannot watch " + directory.string());
        }
        started = true;
        // The raw descriptor is handed to the strand because the asio descriptor is built and used
        // only there. The kernel watch is already active, so events that arrive before this task
        // runs wait in the inotify queue.
        asio::post(strand, [self = shared_from_this(), raw = fd.release()] {
            self->descriptor.emplace(self->strand, raw);
            self->read();
        });
    }

    // Each completed read handles its events and then starts the next read. The loop ends only on
    // an error. The operation_aborted caused by stop() closing the descriptor ends it without a
    // log line.
    void read() {
        descriptor->async_read_some(asio::buffer(buffer),
                                    [self = shared_from_this()](const std::error_code& error, std::size_t length) {
                                        if (error) {
                                            if (error != asio::error::operation_aborted) {
                                                notifyLog().error("Notification watch failed: {}", error.message());
                                            }
                                            return;
                                        }
                                        self->handle(length);
                                        self->read();
                                    });
    }

    void handle(std::size_t length) {
        std::size_t offset = 0;
        // Walks variable-length records: each header is followed by event.len bytes of name. With
        // a 16-byte header, a 48-byte read holding events with len 16 and 0 moves offset 0 → 32 →
        // 48, and the loop stops.
        while (offset + sizeof(inotify_event) <= length) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + offset, sizeof(event));
            const char* name = reinterpret_cast<const char*>(buffer.data() + offset + sizeof(event));
            offset += sizeof(event) + event.len;
            if (event.mask & IN_Q_OVERFLOW) {
                // Posts were lost: tell everyone rather than no one.
                notifyLog().error("Notification queue overflowed; delivering every observed name");
                observers.deliverAll();
            } else if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // Only logs. The watch is gone, so registered observers stay but receive nothing
                // more.
                notifyLog().error("The notification directory went away; no more notifications arrive");
            } else if ((event.mask & IN_CLOSE_WRITE) && event.len > 0) {
                observers.deliver(std::string(name, ::strnlen(name, event.len)));
            }
        }
    }

    // Observers are removed first, so no new deliveries are queued. Closing on the strand aborts
    // the pending read, which ends the read loop and drops its hold on the Watcher.
    void stop() {
        observers.removeAll();
        asio::post(strand, [self = shared_from_this()] {
            // Empty when the watch was never started.
            if (self->descriptor) {
                std::error_code ignored;
                self->descriptor->close(ignored);
            }
        });
    }

    asio::strand<asio::io_context::executor_type> strand;
    ObserverRegistry observers;
    std::mutex startMutex;
    bool started = false; // guarded by startMutex
    // Strand only.
    std::optional<asio::posix::stream_descriptor> descriptor;
    // Room for 16 events with the longest possible name. inotify refuses a read whose buffer
    // cannot hold the next event, so the buffer must fit at least one header plus NAME_MAX + 1
    // bytes.
    alignas(inotify_event) std::array<std::uint8_t, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> buffer{};
};

RealNotificationCenter::RealNotificationCenter(EventLoop& ioLoop, std::filesystem::path directory)
    : directory_(std::move(directory)), watcher_(std::make_shared<Watcher>(asioContext(ioLoop))) {}

RealNotificationCenter::~RealNotificationCenter() { watcher_->stop(); }

std::filesystem::path RealNotificationCenter::defaultDirectory() { return runtimeDirectory() / "notify"; }

void RealNotificationCenter::post(std::string_view name) {
    validateNotificationName(name);
    // Created on demand, so a post works before anyone has registered an observer.
    ensureNotifyDirectory(directory_);
    const auto path = directory_ / std::string(name);
    // O_NOFOLLOW: a link planted under the name must not redirect the write.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    if (!fd) {
        // A prepared file whose mode excludes this user gives one of these errors. It is reported
        // as a refusal, not as a system failure.
        if (errno == EACCES || errno == EPERM) {
            throw NotifyError("Not permitted to post " + std::string(name));
        }
        fail("Cannot post " + std::string(name));
    }
    // The code here never reads the content back; only the close event counts as the post.
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::write(fd.get(), text.data(), text.size()) < 0) fail("Cannot post " + std::string(name));
    // Closing the file is the post itself (IN_CLOSE_WRITE).
}

NotificationCenter::Token RealNotificationCenter::registerObserver(std::string_view name, Executor& executor,
                                                                   Handler handler) {
    validateNotificationName(name);
    ensureNotifyDirectory(directory_);
    // Started before the observer is added, so a watch failure throws before any token exists.
    watcher_->start(directory_);
    return watcher_->observers.add(std::string(name), executor, std::move(handler));
}

void RealNotificationCenter::cancel(Token token) { watcher_->observers.remove(token); }

void RealNotificationCenter::preparePosting(std::string_view name, mode_t mode, std::optional<gid_t> group) {
    validateNotificationName(name);
    ensureNotifyDirectory(directory_);
    const auto path = directory_ / std::string(name);
    struct stat info {};
    // A non-regular file, or one owned by another user, is unlinked so that the open below creates
    // this user's own file. When lstat fails because nothing is there, the code goes straight to
    // creation.
    if (::lstat(path.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
        if (::unlink(path.c_str()) != 0) fail("Cannot replace " + path.string());
    }
    // Opened read-only: preparing is not a post.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd) fail("Cannot prepare " + path.string());
    // Checked again on the open descriptor, because another process may have put a file under the
    // name between unlink and open, and O_CREAT would then open that file instead of creating one.
    if (::fstat(fd.get(), &info) != 0) fail("Cannot prepare " + path.string());
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        throw NotifyError("Cannot prepare " + path.string() + ": it belongs to someone else");
    }
    // A uid of -1 leaves the owner unchanged and sets only the group.
    if (group && ::fchown(fd.get(), static_cast<uid_t>(-1), *group) != 0) fail("Cannot set the group of " + path.string());
    // fchmod applies `mode` exactly, unaffected by the umask, replacing the 0600 used at creation.
    if (::fchmod(fd.get(), mode) != 0) fail("Cannot set the mode of " + path.string());
}

} // namespace pellmark
