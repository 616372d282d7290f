// A received frame's envelope as the connection reads it: a binary property
// list into the envelope, its header, and its arguments read against the
// selectors of the interfaces this system serves, with the descriptors a
// frame may bring (one that is an endpoint, one that is not) and its
// attachments (an empty one and one with bytes).
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "fuzz/FuzzCheck.hpp"
#include "platform/ipc/Envelope.hpp"
#include "xpc/ExtensionDaemonProtocol.hpp"
#include "xpc/ExtensionHealthProtocol.hpp"

using namespace pellmark;

namespace {

std::vector<FileDescriptor> frameDescriptors() {
    std::vector<FileDescriptor> descriptors;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0) {
        descriptors.emplace_back(pair[0]);
        FileDescriptor other(pair[1]);
    }
    descriptors.push_back(FileDescriptor::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return descriptors;
}

void readArguments(EnvelopeHeader& header, const IpcInterface& interface) {
    const SelectorDescription* selector = interface.find(header.selector);
    if (selector == nullptr || header.argumentSlots == nullptr) return;
    const auto& descriptions = header.kind == EnvelopeKind::reply ? selector->replyArguments : selector->arguments;
    // Each attempt gets its own copy: reading moves the payloads out.
    Array slots = *header.argumentSlots;
    auto descriptors = frameDescriptors();
    std::vector<Bytes> attachments = {Bytes{}, Bytes{1, 2, 3}};
    try {
        const IpcArguments arguments = decodeArguments(slots, descriptions, descriptors, attachments);
        fuzz::check(argumentMismatch(arguments, descriptions).empty(), "read arguments fit their selector");
    } catch (const IpcProtocolError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Value envelope;
    EnvelopeHeader header;
    try {
        envelope = bplist::read({data, size});
        header = decodeEnvelopeHeader(envelope);
    } catch (const DecodingError&) {
        return 0;
    } catch (const IpcProtocolError&) {
        return 0;
    }
    readArguments(header, ExtensionDaemonProtocol::interface());
    readArguments(header, ExtensionHealthProtocol::interface());
    return 0;
}
