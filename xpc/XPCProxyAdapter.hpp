// The extension's sending side of ExtensionDaemonProtocol: each call
// becomes one message on the connection to the daemon, each reply closure
// runs with the daemon's answer. A call that cannot end in its reply (the
// daemon is unreachable, went away or did not answer in time) ends in the
// proxy's error handler instead, never in both.
#pragma once

#include "platform/ipc/RemoteProxy.hpp"
#include "xpc/ExtensionDaemonProtocol.hpp"

namespace pellmark {

class XPCProxyAdapter final : public ExtensionDaemonProtocol {
public:
    explicit XPCProxyAdapter(RemoteProxy proxy) : proxy_(std::move(proxy)) {}

    void notifyFileWrite(std::string path) override;
    void registerExtension(IpcEndpoint healthEndpoint, BoolReply reply) override;
    void recordActivityBatch(Bytes eventData, BoolReply reply) override;
    void reportEndpointSecurityStatus(std::string statusRaw, BoolReply reply) override;
    void getProtocolVersion(VersionReply reply) override;

private:
    void callWithBoolReply(std::string_view selector, IpcArgument argument, BoolReply reply) const;

    RemoteProxy proxy_;
};

} // namespace pellmark
