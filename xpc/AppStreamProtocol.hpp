// The interface the desktop application serves to the daemon on its own
// connection, for the daemon's live pushes: activity, access patterns and
// alerts as JSON arrays, and the pause and resume notices of the activity
// stream. Every message is one-way; the daemon never learns whether it
// arrived.
#pragma once

#include <string>
#include <string_view>

#include "foundation/coding/Value.hpp"
#include "platform/ipc/ExportedObject.hpp"
#include "platform/ipc/IpcInterface.hpp"

namespace pellmark {

class AppStreamProtocol {
public:
    static constexpr std::string_view activityBatchSelector = "didReceiveActivityBatch:";
    static constexpr std::string_view patternBatchSelector = "didReceivePatternBatch:";
    static constexpr std::string_view alertBatchSelector = "didReceiveAlertBatch:";
    static constexpr std::string_view streamPausedSelector = "streamPausedWithReason:";
    static constexpr std::string_view streamResumedSelector = "streamResumed";

    static const IpcInterface& interface();
    // Calls the target for one message that fits interface().
    static void deliver(AppStreamProtocol& target, IpcMessage message);

    virtual ~AppStreamProtocol() = default;

    // A JSON array of ActivityEvent.
    virtual void didReceiveActivityBatch(Bytes data) = 0;
    // A JSON array of AccessPattern.
    virtual void didReceivePatternBatch(Bytes data) = 0;
    // A JSON array of AlertDeliveryEvent.
    virtual void didReceiveAlertBatch(Bytes data) = 0;
    virtual void streamPausedWithReason(std::string reason) = 0;
    virtual void streamResumed() = 0;
};

} // namespace pellmark
