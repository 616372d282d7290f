// The interface the desktop application exports on its connection to the
// daemon, for the daemon's live pushes. Every message is one-way: the
// daemon neither waits for nor learns of its delivery. Batches are the
// UTF-8 bytes of a JSON array (of ActivityEvent, AccessPattern or
// AlertDeliveryEvent).
#pragma once

#include <string_view>

#include "platform/ipc/IpcInterface.hpp"

namespace pellmark {

struct AppStreamProtocol {
    static constexpr std::string_view didReceiveActivityBatchSelector = "didReceiveActivityBatch:";
    static constexpr std::string_view didReceivePatternBatchSelector = "didReceivePatternBatch:";
    static constexpr std::string_view didReceiveAlertBatchSelector = "didReceiveAlertBatch:";
    static constexpr std::string_view streamPausedSelector = "streamPausedWithReason:";
    static constexpr std::string_view streamResumedSelector = "streamResumed";

    static const IpcInterface& interface();
};

} // namespace pellmark
