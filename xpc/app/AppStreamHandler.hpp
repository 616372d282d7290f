// The application's end of the daemon's pushes. Each message is decoded on
// the connection's delivery queue, logged, and handed to the main executor
// as one task per message, in arrival order; a batch that does not decode
// is logged and dropped. It keeps no state and never answers the daemon.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/concurrency/Executor.hpp"
#include "core/model/AccessPattern.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/AlertDeliveryEvent.hpp"
#include "xpc/AppStreamProtocol.hpp"

namespace pellmark {

class AppStreamHandler final : public AppStreamProtocol {
public:
    struct Closures {
        std::function<void(std::vector<ActivityEvent>)> onActivityBatch;
        std::function<void(std::vector<AccessPattern>)> onPatternBatch;
        std::function<void(std::vector<AlertDeliveryEvent>)> onAlertBatch;
        std::function<void(std::string)> onStreamPaused;
        std::function<void()> onStreamResumed;
    };

    // The executor must outlive the handler.
    AppStreamHandler(Executor& main, Closures closures);

    void didReceiveActivityBatch(Bytes data) override;
    void didReceivePatternBatch(Bytes data) override;
    void didReceiveAlertBatch(Bytes data) override;
    void streamPausedWithReason(std::string reason) override;
    void streamResumed() override;

private:
    Executor& main_;
    const Closures closures_;
};

} // namespace pellmark
