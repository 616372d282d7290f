/*
 * Builds and parses the SCM_RIGHTS control message by hand. Sending packs every descriptor into a
 * single control entry. Receiving walks every entry, flags any that are not SCM_RIGHTS, and wraps
 * each received descriptor in a FileDescriptor as soon as it is read.
 */
#include "platform/ipc/DescriptorPassing.hpp"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>

namespace pellmark {

ssize_t sendWithDescriptors(int socket, std::span<const iovec> parts, std::span<const int> descriptors) {
    msghdr header{};
    // msg_iov is a non-const pointer in msghdr, but sendmsg only reads through it.
    header.msg_iov = const_cast<iovec*>(parts.data());
    header.msg_iovlen = parts.size();
    std::vector<char> control;
    if (!descriptors.empty()) {
        // CMSG_SPACE adds alignment padding; on 64-bit Linux three descriptors need CMSG_LEN(12) =
        // 28 bytes, rounded up to 32.
        control.resize(CMSG_SPACE(sizeof(int) * descriptors.size()));
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        cmsghdr* message = CMSG_FIRSTHDR(&header);
        message->cmsg_level = SOL_SOCKET;
        message->cmsg_type = SCM_RIGHTS;
        message->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        // CMSG_DATA need not be aligned for int, hence memcpy rather than assignment.
        std::memcpy(CMSG_DATA(message), descriptors.data(), sizeof(int) * descriptors.size());
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(socket, &header, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

Received receiveWithDescriptors(int socket, std::span<std::uint8_t> buffer, std::vector<FileDescriptor>& descriptors,
                                std::size_t maxDescriptors) {
    iovec data{buffer.data(), buffer.size()};
    // Room for only maxDescriptors; if more arrive, the kernel drops the rest and sets MSG_CTRUNC.
    std::vector<char> control(CMSG_SPACE(sizeof(int) * maxDescriptors));
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    Received result;
    do {
        // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec atomically, with no window
        // before FileDescriptor takes them.
        result.bytes = ::recvmsg(socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (result.bytes < 0 && errno == EINTR);
    // On failure nothing is appended, and errno still holds the cause for the caller.
    if (result.bytes < 0) return result;
    result.truncated = (header.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* message = CMSG_FIRSTHDR(&header); message != nullptr; message = CMSG_NXTHDR(&header, message)) {
        if (message->cmsg_level != SOL_SOCKET || message->cmsg_type != SCM_RIGHTS) {
            result.truncated = true;
            continue;
        }
        // The count comes from the entry's length, e.g. a cmsg_len of 28 minus CMSG_LEN(0) = 16
        // leaves 12 bytes, or 3 descriptors.
        const std::size_t count = (message->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(message) + i * sizeof(int), sizeof(int));
            descriptors.emplace_back(fd);
        }
    }
    return result;
}

} // namespace pellmark
