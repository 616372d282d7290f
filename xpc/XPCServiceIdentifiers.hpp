// The names by which the three programs find each other and the
// code-signing rule by which they trust each other. Every program links
// this, so all of them read the same constants.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/ipc/PeerRequirement.hpp"
#include "platform/security/CodeSigning.hpp"

namespace pellmark {

struct XPCServiceIdentifiers {
    // The daemon's service for the application; named after its bundle.
    static constexpr std::string_view daemon = "dev.dromlex.tolvane.daemon";
    static constexpr std::string_view daemonBundleId = "dev.dromlex.tolvane.daemon";
    // The daemon's service for the extension.
    static constexpr std::string_view daemonExtension = "dev.dromlex.tolvane.daemon.extension";
    static constexpr std::string_view systemExtension = "dev.dromlex.tolvane.extension";
    static constexpr std::string_view appBundleId = "dev.dromlex.tolvane";
    // The organisational unit every peer's leaf certificate must carry.
    static constexpr std::string_view teamId = "K7PWD4NR2X";
    // Version of the extension-daemon interface pair.
    static constexpr std::int32_t protocolVersion = 3;

    // "anchor apple generic and identifier "<id>" and certificate
    // leaf[subject.OU] = "<teamId>"". The identifier goes in unchanged:
    // callers pass the constants above.
    static std::string codeSigningRequirement(std::string_view bundleIdentifier);

    // The production peer check for a peer with that bundle identifier:
    // the requirement above, evaluated on the peer's executable; with
    // `uids`, the peer must also run as one of those users.
    static std::shared_ptr<const PeerRequirement> peerRequirement(std::string_view bundleIdentifier,
                                                                  std::shared_ptr<CodeSigning> codeSigning,
                                                                  std::optional<std::set<uid_t>> uids = std::nullopt);

    // Where a named service listens: a socket file of that name in the
    // runtime directory (/run/tolvane, relocated by TOLVANE_ROOT).
    static std::filesystem::path serviceSocketPath(std::string_view serviceName);
};

} // namespace pellmark
