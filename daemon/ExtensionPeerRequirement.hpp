// Who may be the extension on the daemon's extension service and behind a
// health endpoint it registers: root, running the installed extension's
// code (signed with the extension's identifier and the product's team).
#pragma once

#include <memory>

#include "platform/ipc/PeerRequirement.hpp"
#include "platform/security/CodeSigning.hpp"

namespace pellmark {

std::shared_ptr<const PeerRequirement> extensionPeerRequirement(std::shared_ptr<CodeSigning> codeSigning);

} // namespace pellmark
