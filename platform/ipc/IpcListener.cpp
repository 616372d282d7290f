/*
 * Implements the listener in two forms. A named service is a nonblocking Unix stream socket bound
 * to a file. An anonymous listener is a seqpacket socket pair: one end is kept and the other is
 * handed out as the endpoint, and clients send the client end of a fresh stream pair over it. All
 * listening state lives in Impl and is touched only on one strand; the handle's methods post work
 * there, and each posted or pending operation holds a shared_ptr to the Impl. Every accepted
 * socket goes through offer(), which wraps it as an IpcConnection, asks the accept handler, then
 * resumes or invalidates it. The socket file is unlinked on invalidate or destruction only while
 * it is still the inode that was bound.
 */
#include "platform/ipc/IpcListener.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "platform/dispatch/AsioEventLoop.hpp"
#include "platform/ipc/DescriptorPassing.hpp"
#include "platform/ipc/IpcLog.hpp"
#include "platform/log/TaskBoundary.hpp"
#include "platform/system/RuntimeDirectory.hpp"

namespace pellmark {
namespace {

// Turns the current errno into a std::system_error carrying the given message.
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must also hold the terminating NUL, so a path as long as the array is refused; with
    // Linux's 108-byte sun_path, 107 characters is the longest accepted.
    if (text.size() >= sizeof(address.sun_path)) {
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "Socket path too long: " + text);
    }
    // Copies size + 1 bytes so the NUL terminator is included.
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// A socket file left by a listener that is gone may be replaced; one with a
// live listener, or anything that is not a socket, may not.
void clearStaleSocket(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // Nothing at the path means there is nothing to clear.
        if (errno == ENOENT) return;
        throwErrno("Cannot inspect " + path.string());
    }
    // lstat does not follow links, so a symlink, even one pointing at a socket, counts as not a
    // socket and is refused.
    if (!S_ISSOCK(info.st_mode)) {
        throw std::system_error(EEXIST, std::generic_category(), path.string() + " exists and is not a socket");
    }
    const FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    // Only a successful connect proves a live listener; any failed connect is taken to mean the
    // socket is stale.
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        throw std::system_error(EADDRINUSE, std::generic_category(), "A listener already serves " + path.string());
    }
    // ENOENT is tolerated because the file may vanish between the probe and the unlink.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throwErrno("Cannot remove stale socket " + path.string());
}

// How long to wait before accepting again after a failure such as running
// out of descriptors, so the loop does not spin.
constexpr auto acceptRetryDelay = std::chrono::milliseconds(100);

} // namespace

// The listening socket or rendezvous and everything done with it, on a
// strand of the event loop.
class IpcListener::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(EventLoop& loop, IpcConnectionLimits limits);
    ~Impl();

    void bindService(const std::filesystem::path& socketPath, ServiceAccess access);
    void openAnonymous();
    IpcEndpoint endpoint() const;
    void setAcceptHandler(AcceptHandler handler);
    void resume();
    void suspend();
    void invalidate();

private:
    void acceptNext();
    void readRequests();
    void offer(FileDescriptor socket);
    void stopWaiting();

    EventLoop& loop_;
    asio::strand<asio::io_context::executor_type> strand_;
    const IpcConnectionLimits limits_;
    AcceptHandler acceptHandler_;
    // Atomic because the setter, resume() and invalidate() run on callers' threads; once it is set
    // the handler is no longer replaced, so the strand reads acceptHandler_ without a lock.
    std::atomic<bool> configured_{false};

    // Strand only.
    bool listening_ = false;
    // Once set, resume() and invalidate() do nothing, and the destructor does not unlink the file
    // a second time.
    bool invalidated_ = false;
    std::optional<asio::local::stream_protocol::acceptor> acceptor_;
    std::filesystem::path socketPath_;
    // Device and inode of the file bind() created, compared before each unlink so a file later put
    // at the same path is left alone.
    struct stat boundFile_ {};
    std::optional<asio::posix::stream_descriptor> rendezvous_;
    std::optional<IpcEndpoint> endpoint_;
    // Built on strand_, so its handler is serialised with the accept handlers; strand_ must stay
    // declared before it.
    asio::steady_timer retryTimer_;
};

IpcListener::Impl::Impl(EventLoop& loop, IpcConnectionLimits limits)
    : loop_(loop), strand_(asio::make_strand(asioContext(loop))), limits_(limits), retryTimer_(strand_) {}

void IpcListener::Impl::bindService(const std::filesystem::path& socketPath, ServiceAccess access) {
    ensureDirectory(socketPath.parent_path());
    // Order matters: the directory must exist before the probe, and a stale file must be gone
    // before bind() can create the new one.
    clearStaleSocket(socketPath);

    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) throwErrno("Cannot create a socket");
    // bind() gives the file the socket's own mode less the umask. Starting
    // from owner-only bits, the file is never more open than asked, not even
    // between bind() and the chmod() below.
    if (::fchmod(fd.get(), access.mode & 0700) != 0) throwErrno("Cannot set the socket's mode");
    const sockaddr_un address = addressOf(socketPath);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        throwErrno("Cannot bind " + socketPath.string());
    }
    // Recorded right after bind so that, if a later step throws, the destructor of the discarded
    // Impl removes the file just created.
    socketPath_ = socketPath;
    // Taken before lchown and chmod, which change the owner and mode but not the inode.
    if (::lstat(socketPath.c_str(), &boundFile_) != 0) throwErrno("Cannot inspect " + socketPath.string());
    // A uid of -1 leaves the owner unchanged; lchown does not follow a symlink at the path.
    if (access.group && ::lchown(socketPath.c_str(), static_cast<uid_t>(-1), *access.group) != 0) {
        throwErrno("Cannot set the group of " + socketPath.string());
    }
    // Widens the file to the full requested mode, including the group and other bits the fchmod
    // above withheld.
    if (::chmod(socketPath.c_str(), access.mode) != 0) throwErrno("Cannot set the mode of " + socketPath.string());
    if (::listen(fd.get(), SOMAXCONN) != 0) throwErrno("Cannot listen on " + socketPath.string());
    // release() hands the descriptor to the acceptor, which owns and closes it from here on.
    acceptor_.emplace(strand_, asio::local::stream_protocol(), fd.release());
}

void IpcListener::Impl::openAnonymous() {
    int pair[2];
    // SEQPACKET keeps message boundaries, so each receive reads exactly one request together with
    // its descriptor.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        throwErrno("Cannot create an anonymous listener");
    }
    // pair[0] stays with the listener for reading requests; pair[1] becomes the endpoint given to
    // clients.
    rendezvous_.emplace(strand_, pair[0]);
    endpoint_.emplace(FileDescriptor(pair[1]));
}

IpcListener::Impl::~Impl() {
    // Operations in flight hold the listener, so none is left here.
    if (!socketPath_.empty() && !invalidated_) {
        struct stat info {};
        if (::lstat(socketPath_.c_str(), &info) == 0 && info.st_dev == boundFile_.st_dev &&
            info.st_ino == boundFile_.st_ino) {
            ::unlink(socketPath_.c_str());
        }
    }
}

IpcEndpoint IpcListener::Impl::endpoint() const {
    // Only openAnonymous() sets endpoint_; a named service throws here.
    if (!endpoint_) throw std::logic_error("A named service has no endpoint");
    return *endpoint_;
}

void IpcListener::Impl::setAcceptHandler(AcceptHandler handler) {
    // After resume() or invalidate(), the strand may already be reading acceptHandler_, so
    // replacing it is refused.
    if (configured_.load()) throw std::logic_error("An IPC listener cannot be configured after resume()");
    acceptHandler_ = std::move(handler);
}

void IpcListener::Impl::resume() {
    configured_.store(true);
    asio::post(strand_, [self = shared_from_this()] {
        // A second resume() is harmless, and an invalidated listener cannot be restarted.
        if (self->listening_ || self->invalidated_) return;
        self->listening_ = true;
        // An acceptor exists only for a named service; otherwise the listener reads requests from
        // the rendezvous socket.
        if (self->acceptor_) {
            self->acceptNext();
        } else {
            self->readRequests();
        }
    });
}

void IpcListener::Impl::suspend() {
    asio::post(strand_, [self = shared_from_this()] {
        // Cancelling makes pending waits complete with an error, so nothing restarts until the
        // next resume().
        self->listening_ = false;
        self->stopWaiting();
    });
}

void IpcListener::Impl::invalidate() {
    configured_.store(true);
    asio::post(strand_, [self = shared_from_this()] {
        if (self->invalidated_) return;
        self->listening_ = false;
        self->stopWaiting();
        std::error_code ignored;
        // Closing happens after the cancel, so no wait still in flight touches the descriptors.
        if (self->acceptor_) self->acceptor_->close(ignored);
        if (self->rendezvous_) self->rendezvous_->close(ignored);
        if (!self->socketPath_.empty()) {
            struct stat info {};
            if (::lstat(self->socketPath_.c_str(), &info) == 0 && info.st_dev == self->boundFile_.st_dev &&
                info.st_ino == self->boundFile_.st_ino) {
                ::unlink(self->socketPath_.c_str());
            }
        }
        self->invalidated_ = true;
        // Dropping the handler releases whatever it captured, even while pending operations still
        // hold the Impl.
        self->acceptHandler_ = nullptr;
    });
}

void IpcListener::Impl::stopWaiting() {
    std::error_code ignored;
    // Without this, a pending retry could call acceptNext() again after a suspend.
    retryTimer_.cancel();
    if (acceptor_) acceptor_->cancel(ignored);
    if (rendezvous_) rendezvous_->cancel(ignored);
}

void IpcListener::Impl::acceptNext() {
    if (!listening_) return;
    acceptor_->async_accept([self = shared_from_this()](const std::error_code& error,
                                                        asio::local::stream_protocol::socket socket) {
        // listening_ is checked because a suspend may run after the accept completed but before
        // this handler; the socket is then dropped and closed.
        if (!self->listening_ || error == asio::error::operation_aborted) return;
        if (error) {
            ipcLog().error("Accepting on {} failed: {}", self->socketPath_.string(), error.message());
            // A real failure, such as running out of descriptors, is retried after a pause instead
            // of immediately.
            self->retryTimer_.expires_after(acceptRetryDelay);
            self->retryTimer_.async_wait([self](const std::error_code& waited) {
                if (!waited) self->acceptNext();
            });
            return;
        }
        // Takes the descriptor out of asio's socket so IpcConnection owns it.
        self->offer(FileDescriptor(socket.release()));
        // The next accept starts only after offer() returns, so connections are handed to the
        // handler one at a time.
        self->acceptNext();
    });
}

void IpcListener::Impl::readRequests() {
    if (!listening_) return;
    // The rendezvous socket is nonblocking, so every queued request is drained before waiting for
    // readiness again.
    for (;;) {
        // One request is one byte carrying one descriptor: the client's end
        // of a fresh socket pair.
        std::uint8_t byte;
        std::vector<FileDescriptor> descriptors;
        const auto [received, truncated] =
            receiveWithDescriptors(rendezvous_->native_handle(), {&byte, 1}, descriptors, 4);
        if (received < 0) {
            // The queue is empty: fall through and wait for more.
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            ipcLog().error("The anonymous listener failed: {}", std::strerror(errno));
            // Any other error stops reading without arming a wait; nothing reads this socket
            // again.
            return;
        }
        int type = 0;
        socklen_t length = sizeof(type);
        // The request must carry exactly one descriptor, arrive untruncated and name a stream
        // socket; anything else is dropped and the loop goes on.
        const bool wellFormed = descriptors.size() == 1 && !truncated &&
                                ::getsockopt(descriptors[0].get(), SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
                                type == SOCK_STREAM;
        if (!wellFormed) {
            ipcLog().error("Dropped a malformed connection request on an anonymous listener");
            continue;
        }
        offer(std::move(descriptors[0]));
        if (!listening_) return;
    }
    // Readiness is all that is awaited, then the drain repeats; a cancelled or failed wait ends
    // the loop.
    rendezvous_->async_wait(asio::posix::stream_descriptor::wait_read,
                            [self = shared_from_this()](const std::error_code& error) {
                                if (!error) self->readRequests();
                            });
}

void IpcListener::Impl::offer(FileDescriptor socket) {
    // The connection is built before the handler is asked, so the handler can configure it.
    auto connection = IpcConnection::accepted(loop_, std::move(socket), limits_);
    bool keep = false;
    if (acceptHandler_) {
        try {
            keep = acceptHandler_(connection);
        } catch (...) {
            // A throwing handler is treated as declining: keep stays false.
            log::logEscapedException("ipc", "The accept handler");
        }
    }
    if (keep) {
        connection->resume();
    } else {
        connection->invalidate();
    }
}

// MARK: - The handle

IpcListener::IpcListener(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

IpcListener::~IpcListener() = default;

std::shared_ptr<IpcListener> IpcListener::service(EventLoop& loop, std::filesystem::path socketPath,
                                                  ServiceAccess access, IpcConnectionLimits limits) {
    auto impl = std::make_shared<Impl>(loop, limits);
    impl->bindService(socketPath, access);
    // The constructor is private, so make_shared cannot be used here.
    return std::shared_ptr<IpcListener>(new IpcListener(std::move(impl)));
}

std::shared_ptr<IpcListener> IpcListener::anonymous(EventLoop& loop, IpcConnectionLimits limits) {
    auto impl = std::make_shared<Impl>(loop, limits);
    impl->openAnonymous();
    return std::shared_ptr<IpcListener>(new IpcListener(std::move(impl)));
}

IpcEndpoint IpcListener::endpoint() const { return impl_->endpoint(); }

void IpcListener::setAcceptHandler(AcceptHandler handler) { impl_->setAcceptHandler(std::move(handler)); }

void IpcListener::resume() { impl_->resume(); }

void IpcListener::suspend() { impl_->suspend(); }

void IpcListener::invalidate() { impl_->invalidate(); }

} // namespace pellmark
