// The address of an anonymous listener: one end of a private socket pair
// whose other end the listener reads. It has no name in any namespace, so it
// can only be reached by a process it was handed to (over an already
// verified connection, as a descriptor). Copies share the descriptor.
#pragma once

#include <memory>

#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

class IpcEndpoint {
public:
    explicit IpcEndpoint(FileDescriptor rendezvous);

    int nativeHandle() const { return rendezvous_->get(); }

    // True for a descriptor that can be an endpoint: a Unix-domain
    // sequenced-packet socket. Anything else handed over is refused.
    static bool isEndpointSocket(int fd);

    bool operator==(const IpcEndpoint& other) const { return rendezvous_ == other.rendezvous_; }

private:
    std::shared_ptr<const FileDescriptor> rendezvous_;
};

} // namespace pellmark
