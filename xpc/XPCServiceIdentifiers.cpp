/*
 * Builds the code-signing requirement text and the peer check from the shared constants, and maps
 * service names to socket paths.
 */
#include "xpc/XPCServiceIdentifiers.hpp"

#include "platform/ipc/RealPeerRequirement.hpp"
#include "platform/system/RuntimeDirectory.hpp"

namespace pellmark {

std::string XPCServiceIdentifiers::codeSigningRequirement(std::string_view bundleIdentifier) {
    // Example: for appBundleId the text reads anchor apple generic and identifier
    // "dev.dromlex.tolvane", followed by the team clause.
    std::string text = "anchor apple generic and identifier \"";
    text += bundleIdentifier;
    text += "\" and certificate leaf[subject.OU] = \"";
    text += teamId;
    text += '"';
    return text;
}

std::shared_ptr<const PeerRequirement> XPCServiceIdentifiers::peerRequirement(std::string_view bundleIdentifier,
                                                                              std::shared_ptr<CodeSigning> codeSigning,
                                                                              std::optional<std::set<uid_t>> uids) {
    // The requirement text is built per call and handed, with the code-signing service and the
    // optional user set, to RealPeerRequirement, which does the checking.
    return std::make_shared<RealPeerRequirement>(std::move(codeSigning), codeSigningRequirement(bundleIdentifier),
                                                 std::move(uids));
}

std::filesystem::path XPCServiceIdentifiers::serviceSocketPath(std::string_view serviceName) {
    // daemon gives runtimeDirectory()/dev.dromlex.tolvane.daemon.
    return runtimeDirectory() / std::string(serviceName);
}

} // namespace pellmark
