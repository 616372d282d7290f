// The interface the application exports on its connection to the daemon,
// for the daemon's live pushes. Every message is one-way: the daemon learns
// nothing of its fate. Batches are the UTF-8 bytes of one JSON array (of
// ActivityEvent, AccessPattern or AlertDeliveryEvent); a pause carries the
// daemon's reason text.
#pragma once

#include <string>
#include <string_view>

#include "foundation/coding/Value.hpp"
#include "platform/ipc/ExportedObject.hpp"
#include "platform/ipc/IpcInterface.hpp"
#include "platform/ipc/RemoteProxy.hpp"

namespace pellmark {

class AppStreamProtocol {
public:
    static constexpr std::string_view didReceiveActivityBatchSelector = "didReceiveActivityBatch:";
    static constexpr std::string_view didReceivePatternBatchSelector = "didReceivePatternBatch:";
    static constexpr std::string_view didReceiveAlertBatchSelector = "didReceiveAlertBatch:";
    static constexpr std::string_view streamPausedSelector = "streamPausedWithReason:";
    static constexpr std::string_view streamResumedSelector = "streamResumed";

    static const IpcInterface& interface();
    // Calls the target for one message that fits interface().
    static void deliver(AppStreamProtocol& target, IpcMessage message);

    virtual ~AppStreamProtocol() = default;

    virtual void didReceiveActivityBatch(Bytes data) = 0;
    virtual void didReceivePatternBatch(Bytes data) = 0;
    virtual void didReceiveAlertBatch(Bytes data) = 0;
    virtual void streamPaused(std::string reason) = 0;
    virtual void streamResumed() = 0;
};

// The daemon's sending side: each call is one message on the application's
// connection. Failures reach the proxy's error handler.
class AppStreamProxyAdapter final : public AppStreamProtocol {
public:
    explicit AppStreamProxyAdapter(RemoteProxy proxy) : proxy_(std::move(proxy)) {}

    void didReceiveActivityBatch(Bytes data) override;
    void didReceivePatternBatch(Bytes data) override;
    void didReceiveAlertBatch(Bytes data) override;
    void streamPaused(std::string reason) override;
    void streamResumed() override;

private:
    RemoteProxy proxy_;
};

} // namespace pellmark
