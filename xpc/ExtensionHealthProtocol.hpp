// The interface the extension serves to the daemon on its anonymous
// listener, whose endpoint it hands over at registration. The daemon
// connects back through the endpoint and calls it; nothing is answered.
// ExportedProtocolObject<ExtensionHealthProtocol> serves it.
//
// A rule push is, over one connection and so in this order:
// setProtectionPaused, setDefaultHandling, syncRulesChunk for indexes 0 to
// total - 1, syncComplete. The chunks of one push, joined in index order,
// are one binary property list whose root is an array of Rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/coding/Value.hpp"
#include "platform/ipc/ExportedObject.hpp"
#include "platform/ipc/IpcInterface.hpp"

namespace pellmark {

class ExtensionHealthProtocol {
public:
    static constexpr std::string_view heartbeatSelector = "heartbeat";
    static constexpr std::string_view retryStartupSelector = "retryEndpointSecurityStartup";
    static constexpr std::string_view markUnhealthySelector = "markUnhealthyWithReason:";
    static constexpr std::string_view syncRulesChunkSelector = "syncRulesChunk:index:total:";
    static constexpr std::string_view syncCompleteSelector = "syncComplete";
    static constexpr std::string_view clearRulesSelector = "clearRulesAndDecisions";
    static constexpr std::string_view setDefaultHandlingSelector = "setDefaultHandling:signedRaw:untrustedRaw:";
    static constexpr std::string_view setProtectionPausedSelector = "setProtectionPaused:";
    static constexpr std::string_view setDaemonIdentitySelector = "setDaemonIdentityWithPid:pidVersion:";

    static const IpcInterface& interface();
    // Calls the target for one message that fits interface().
    static void deliver(ExtensionHealthProtocol& target, IpcMessage message);

    virtual ~ExtensionHealthProtocol() = default;

    // The daemon is alive.
    virtual void heartbeat() = 0;
    // Try again to start the file-access client.
    virtual void retryEndpointSecurityStartup() = 0;
    // The daemon declares itself unhealthy until its next heartbeat.
    virtual void markUnhealthy(std::string reason) = 0;
    // One piece of a rule push; index counts from 0.
    virtual void syncRulesChunk(Bytes chunk, std::int32_t index, std::int32_t total) = 0;
    virtual void syncComplete() = 0;
    virtual void clearRulesAndDecisions() = 0;
    // Raw DefaultHandling texts: for processes of unknown, signed and
    // untrusted signer class.
    virtual void setDefaultHandling(std::string defaultRaw, std::string signedRaw, std::string untrustedRaw) = 0;
    virtual void setProtectionPaused(bool paused) = 0;
    // The daemon's own process instance, so the extension can protect it.
    virtual void setDaemonIdentity(std::int32_t pid, std::uint32_t pidVersion) = 0;
};

} // namespace pellmark
