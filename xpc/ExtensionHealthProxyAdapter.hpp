// The daemon's sending side of ExtensionHealthProtocol: each call becomes
// one message on the connection to the extension's endpoint. Failures to
// deliver reach the proxy's error handler.
#pragma once

#include "platform/ipc/RemoteProxy.hpp"
#include "xpc/ExtensionHealthProtocol.hpp"

namespace pellmark {

class ExtensionHealthProxyAdapter final : public ExtensionHealthProtocol {
public:
    explicit ExtensionHealthProxyAdapter(RemoteProxy proxy) : proxy_(std::move(proxy)) {}

    void heartbeat() override;
    void retryEndpointSecurityStartup() override;
    void markUnhealthy(std::string reason) override;
    void syncRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) override;
    void syncComplete() override;
    void clearRulesAndDecisions() override;
    void setDefaultHandling(std::string defaultRaw, std::string signedRaw, std::string untrustedRaw) override;
    void setProtectionPaused(bool paused) override;
    void setDaemonIdentity(std::int32_t pid, std::uint32_t pidVersion) override;

private:
    void send(std::string_view selector, IpcArguments arguments = {}) const {
        proxy_.send(std::string(selector), std::move(arguments));
    }

    RemoteProxy proxy_;
};

} // namespace pellmark
