// The interface the daemon serves to the extension on the service
// "dev.dromlex.tolvane.daemon.extension". The daemon implements it; the
// extension calls it through XPCProxyAdapter; interface() is the message
// table both ends check every message against, and
// ExportedProtocolObject<ExtensionDaemonProtocol> serves it.
//
// Payloads: an activity batch is a binary property list whose root is an
// array of ActivityEvent; a runtime status is the raw text of an
// ExtensionRuntimeStatus; the health endpoint is the extension's anonymous
// listener.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/coding/Value.hpp"
#include "platform/ipc/ExportedObject.hpp"
#include "platform/ipc/IpcEndpoint.hpp"
#include "platform/ipc/IpcInterface.hpp"

namespace pellmark {

class ExtensionDaemonProtocol {
public:
    using BoolReply = std::function<void(bool)>;
    using VersionReply = std::function<void(std::int32_t)>;

    static constexpr std::string_view notifyFileWriteSelector = "notifyFileWriteWithPath:";
    static constexpr std::string_view registerExtensionSelector = "registerExtensionWithHealthEndpoint:reply:";
    static constexpr std::string_view recordActivityBatchSelector = "recordActivityBatchWithEventData:reply:";
    static constexpr std::string_view reportStatusSelector = "reportEndpointSecurityStatusWithStatusRaw:reply:";
    static constexpr std::string_view getProtocolVersionSelector = "getProtocolVersionWithReply:";

    static const IpcInterface& interface();
    // Calls the target for one message that fits interface().
    static void deliver(ExtensionDaemonProtocol& target, IpcMessage message);

    virtual ~ExtensionDaemonProtocol() = default;

    // The file at the path was written; the daemon forgets the decisions it
    // cached for it. No reply.
    virtual void notifyFileWrite(std::string path) = 0;
    // True: the daemon took the endpoint (replacing any earlier one) and
    // will connect to it. False: it refused (it is shutting down).
    virtual void registerExtension(IpcEndpoint healthEndpoint, BoolReply reply) = 0;
    // True: the batch was decoded and taken. False: it could not be decoded.
    virtual void recordActivityBatch(Bytes eventData, BoolReply reply) = 0;
    // True: the text is one of the runtime statuses and was recorded.
    virtual void reportEndpointSecurityStatus(std::string statusRaw, BoolReply reply) = 0;
    virtual void getProtocolVersion(VersionReply reply) = 0;
};

} // namespace pellmark
