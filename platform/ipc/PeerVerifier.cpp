/*
 * Checks a peer in a fixed order: kernel credentials, the uid allow-list, a pidfd pinning the
 * process, its executable, the requirement, and last whether it still lives. The first failing
 * step ends the check with a refusal reason.
 */
#include "platform/ipc/PeerVerifier.hpp"

#include <cerrno>
#include <cstring>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/system/FileDescriptor.hpp"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77 // Linux 6.5; older headers lack the name
#endif

namespace pellmark {
namespace {

FileDescriptor peerPidfd(int socketFd, pid_t pid) {
    int pidfd = -1;
    socklen_t length = sizeof(pidfd);
    // SO_PEERPIDFD names the process that owned the socket; when it is unavailable, the peer is
    // opened by pid instead.
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 && pidfd >= 0) {
        return FileDescriptor(pidfd);
    }
    // On failure this yields an invalid descriptor, which verifyPeer reports as a gone peer.
    return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

std::optional<std::string> executableOf(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX + 1];
    // readlink adds no NUL and stops at PATH_MAX bytes, so the returned length alone bounds the
    // string.
    const ssize_t length = ::readlink(link.c_str(), buffer, PATH_MAX);
    // errno from readlink is left for the caller to inspect.
    if (length < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

bool exited(int pidfd) {
    pollfd entry{pidfd, POLLIN, 0};
    // A zero timeout makes this a check that never blocks.
    return ::poll(&entry, 1, 0) != 0; // readable (or an error) once the process is gone
}

PeerVerification refuse(PeerVerification result, std::string why) {
    result.allowed = false;
    result.refusal = std::move(why);
    return result;
}

} // namespace

PeerVerification verifyPeer(int socketFd, const PeerRequirement* requirement,
                            const std::optional<std::set<uid_t>>& allowedUids) {
    PeerVerification result;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return refuse(result, std::string("no peer credentials: ") + std::strerror(errno));
    }
    result.identity.uid = credentials.uid;
    result.identity.gid = credentials.gid;
    result.identity.pid = credentials.pid;
    if (allowedUids && !allowedUids->contains(credentials.uid)) {
        return refuse(result, "uid " + std::to_string(credentials.uid) + " is not allowed");
    }
    if (credentials.pid <= 0) return refuse(result, "the peer has no process");

    const FileDescriptor pidfd = peerPidfd(socketFd, credentials.pid);
    if (!pidfd) return refuse(result, "the peer process is gone");
    const auto executable = executableOf(credentials.pid);
    // errno must be read here, before any other call can change it.
    const bool unreadable = !executable && (errno == EACCES || errno == EPERM);
    if (executable) result.identity.executablePath = *executable;

    if (requirement != nullptr) {
        if (!executable) {
            // An unprivileged process may not look at a root process's
            // executable. A peer running as root is trusted on its uid: only
            // root can make it, and root could pass any check anyway.
            if (!(unreadable && credentials.uid == 0 && ::geteuid() != 0)) {
                return refuse(result, "the peer's executable cannot be read");
            }
        } else if (!requirement->isSatisfiedBy(result.identity, pidfd.get())) {
            return refuse(result, "the peer does not satisfy " + requirement->description());
        }
    }
    // Checked last, so every check above applied to a process that was still alive.
    if (exited(pidfd.get())) return refuse(result, "the peer exited while it was checked");
    result.allowed = true;
    return result;
}

} // namespace pellmark
