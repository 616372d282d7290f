// sendmsg/recvmsg with descriptors attached (SCM_RIGHTS), non-blocking and
// without SIGPIPE. Received descriptors are owned at once (close-on-exec),
// so none leaks whatever the caller decides about them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <sys/types.h>
#include <sys/uio.h>

#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

// Returns what sendmsg returns (errno set on -1); EINTR is retried.
ssize_t sendWithDescriptors(int socket, std::span<const iovec> parts, std::span<const int> descriptors);

struct Received {
    ssize_t bytes = 0;     // what recvmsg returned (errno set on -1)
    bool truncated = false; // descriptors were lost (too many, or not SCM_RIGHTS)
};

// Appends the descriptors that arrived to `descriptors`. EINTR is retried.
Received receiveWithDescriptors(int socket, std::span<std::uint8_t> buffer, std::vector<FileDescriptor>& descriptors,
                                std::size_t maxDescriptors);

} // namespace pellmark
