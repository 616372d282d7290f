/*
 * Sends each ExtensionHealthProtocol call as a one-way message through the proxy: the selector
 * constant plus the arguments packed in the kinds and order interface() lists for it. No method
 * waits for an answer.
 */
#include "xpc/ExtensionHealthProxyAdapter.hpp"

namespace pellmark {

// Selectors without arguments pass the default empty argument list.
void ExtensionHealthProxyAdapter::heartbeat() { send(heartbeatSelector); }

void ExtensionHealthProxyAdapter::retryEndpointSecurityStartup() { send(retryStartupSelector); }

void ExtensionHealthProxyAdapter::markUnhealthy(std::string reason) {
    send(markUnhealthySelector, {IpcArgument::text(std::move(reason))});
}

void ExtensionHealthProxyAdapter::syncRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) {
    // The order must match the receiver's positional reads: chunk at 0, index at 1, total at 2.
    send(syncRulesChunkSelector,
         argumentList(IpcArgument::data(std::move(chunk)), IpcArgument::int32(index), IpcArgument::int32(total)));
}

void ExtensionHealthProxyAdapter::syncComplete() { send(syncCompleteSelector); }

void ExtensionHealthProxyAdapter::clearRulesAndDecisions() { send(clearRulesSelector); }

void ExtensionHealthProxyAdapter::setDefaultHandling(std::string defaultRaw, std::string signedRaw,
                                                     std::string untrustedRaw) {
    send(setDefaultHandlingSelector, {IpcArgument::text(std::move(defaultRaw)), IpcArgument::text(std::move(signedRaw)),
                                      IpcArgument::text(std::move(untrustedRaw))});
}

void ExtensionHealthProxyAdapter::setProtectionPaused(bool paused) {
    send(setProtectionPausedSelector, {IpcArgument::boolean(paused)});
}

void ExtensionHealthProxyAdapter::setDaemonIdentity(std::int32_t pid, std::uint32_t pidVersion) {
    // pidVersion goes as uint32 to match the table; the receiver reads it from position 1 as
    // unsigned.
    send(setDaemonIdentitySelector, {IpcArgument::int32(pid), IpcArgument::uint32(pidVersion)});
}

} // namespace pellmark
