/*
 * Wraps a rendezvous descriptor in a shared, read-only holder, and checks whether a descriptor is
 * a Unix-domain sequenced-packet socket.
 */
#include "platform/ipc/IpcEndpoint.hpp"

#include <stdexcept>

#include <sys/socket.h>

namespace pellmark {

IpcEndpoint::IpcEndpoint(FileDescriptor rendezvous)
    : rendezvous_(std::make_shared<const FileDescriptor>(std::move(rendezvous))) {
    // An invalid descriptor throws invalid_argument, so no endpoint exists without an open
    // descriptor.
    if (!rendezvous_->valid()) throw std::invalid_argument("An endpoint needs an open descriptor");
}

// Any getsockopt failure, such as a descriptor that is not a socket, yields false rather than an
// error.
bool IpcEndpoint::isEndpointSocket(int fd) {
    int domain = 0;
    int type = 0;
    socklen_t length = sizeof(int);
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
    // getsockopt writes the option size back into length, so it is reset before the second query.
    length = sizeof(int);
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
    return domain == AF_UNIX && type == SOCK_SEQPACKET;
}

} // namespace pellmark
