// The envelope every frame carries, as a value tree (written as a binary
// property list on the wire):
//   {"kind": "accept" | "call" | "oneway" | "reply",
//    "id": request id (calls and their replies),
//    "selector": selector name (calls, one-way messages, replies),
//    "arguments": one slot per argument, [] when absent, [value] otherwise,
//    "descriptors": number of descriptors sent along with the frame,
//    "error": text (a reply that reports a failure instead of arguments)}
// An endpoint argument is the index of its descriptor among the frame's, a
// data argument the index of its attachment among the frame's (the bytes
// travel beside the envelope, see FrameLayout.hpp).
// Argument values are read against the selector's description, so the
// receiver never guesses a kind.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/coding/Value.hpp"
#include "platform/ipc/IpcArgument.hpp"
#include "platform/system/FileDescriptor.hpp"

namespace pellmark {

// A frame that does not follow the protocol. The connection that received
// it logs the description and closes.
class IpcProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class EnvelopeKind { accept, call, oneWay, reply };

struct EnvelopeHeader {
    EnvelopeKind kind = EnvelopeKind::call;
    std::uint64_t requestId = 0;
    std::string selector;
    std::size_t descriptorCount = 0;
    std::optional<std::string> error;
    Array* argumentSlots = nullptr; // points into the decoded value
};

// Appends the endpoints among the arguments to `endpoints` and the data to
// `attachments`, in index order. Payloads are moved out of `arguments`, not
// copied.
Value encodeEnvelope(EnvelopeKind kind, std::uint64_t requestId, const std::string& selector,
                     IpcArguments&& arguments, std::vector<IpcEndpoint>& endpoints, std::vector<Bytes>& attachments);
Value encodeFailureReply(std::uint64_t requestId, const std::string& selector, const std::string& error);

// Throws IpcProtocolError.
EnvelopeHeader decodeEnvelopeHeader(Value& envelope);
// Moves the payloads out of `slots`, and takes the descriptors the endpoint
// arguments name out of `descriptors` and the attachments the data
// arguments name out of `attachments`, each at most once. Throws
// IpcProtocolError when the slots do not fit.
IpcArguments decodeArguments(Array& slots, const std::vector<ArgumentDescription>& descriptions,
                             std::vector<FileDescriptor>& descriptors, std::vector<Bytes>& attachments);

} // namespace pellmark
