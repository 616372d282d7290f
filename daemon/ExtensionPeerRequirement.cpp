#include "daemon/ExtensionPeerRequirement.hpp"

#include "xpc/XPCServiceIdentifiers.hpp"

namespace pellmark {

std::shared_ptr<const PeerRequirement> extensionPeerRequirement(std::shared_ptr<CodeSigning> codeSigning) {
    // The extension runs as root (it needs the kernel's file-access events);
    // the same code started by another user is not the extension.
    return XPCServiceIdentifiers::peerRequirement(XPCServiceIdentifiers::systemExtension, std::move(codeSigning),
                                                  std::set<uid_t>{0});
}

} // namespace pellmark
