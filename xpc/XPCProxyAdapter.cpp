/*
 * Sends each ExtensionDaemonProtocol call through the proxy and turns the daemon's answer back
 * into the caller's typed reply.
 */
#include "xpc/XPCProxyAdapter.hpp"

namespace pellmark {

// Replies were checked against the interface before they reach here, so
// their one argument has the described kind.

void XPCProxyAdapter::notifyFileWrite(std::string path) {
    // One-way: no reply closure is given to the proxy.
    proxy_.send(std::string(notifyFileWriteSelector), {IpcArgument::text(std::move(path))});
}

void XPCProxyAdapter::registerExtension(IpcEndpoint healthEndpoint, BoolReply reply) {
    callWithBoolReply(registerExtensionSelector, IpcArgument::endpoint(std::move(healthEndpoint)), std::move(reply));
}

void XPCProxyAdapter::recordActivityBatch(Bytes eventData, BoolReply reply) {
    callWithBoolReply(recordActivityBatchSelector, IpcArgument::data(std::move(eventData)), std::move(reply));
}

void XPCProxyAdapter::reportEndpointSecurityStatus(std::string statusRaw, BoolReply reply) {
    callWithBoolReply(reportStatusSelector, IpcArgument::text(std::move(statusRaw)), std::move(reply));
}

void XPCProxyAdapter::getProtocolVersion(VersionReply reply) {
    proxy_.call(std::string(getProtocolVersionSelector), {}, [reply = std::move(reply)](IpcArguments answer) {
        // The version is read from the answer's position 0 and cast to the int32 the table
        // describes.
        reply(static_cast<std::int32_t>(*answer.at(0).asInteger()));
    });
}

// Shared by the three calls that answer with a boolean: wraps their single argument and hands the
// answer's first value to the caller's reply.
void XPCProxyAdapter::callWithBoolReply(std::string_view selector, IpcArgument argument, BoolReply reply) const {
    proxy_.call(std::string(selector), argumentList(std::move(argument)),
                [reply = std::move(reply)](IpcArguments answer) { reply(*answer.at(0).asBoolean()); });
}

} // namespace pellmark
