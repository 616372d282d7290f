// The steps the daemon's two listeners share when they take a connection:
// pinning the peer, then resuming. The peer is checked by the IPC layer on
// resume, before any of its messages is delivered; a peer that fails is
// refused and its connection invalidated.
#pragma once

#include <memory>
#include <string_view>

#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/PeerRequirement.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {

// Sets the requirement on the connection. The check, when it runs, logs
// "<label> XPC connection from UID: <uid>": the moment the daemon learns
// who is on the other end.
void applyPeerRequirement(IpcConnection& connection, std::shared_ptr<const PeerRequirement> requirement,
                          std::string_view label, const log::Logger& logger);

// Resumes the configured connection: everything (interfaces, exported
// object, handlers, requirement) must be set before.
void resumeAcceptedConnection(IpcConnection& connection, std::string_view label, const log::Logger& logger);

} // namespace pellmark
