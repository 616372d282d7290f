#include "xpc/AppStreamProtocol.hpp"

#include <string>

namespace pellmark {

const IpcInterface& AppStreamProtocol::interface() {
    using Selector = SelectorDescription;
    static const IpcInterface description(
        "AppStreamProtocol",
        {
            Selector::oneWay(std::string(didReceiveActivityBatchSelector), {{ArgumentKind::data}}),
            Selector::oneWay(std::string(didReceivePatternBatchSelector), {{ArgumentKind::data}}),
            Selector::oneWay(std::string(didReceiveAlertBatchSelector), {{ArgumentKind::data}}),
            Selector::oneWay(std::string(streamPausedSelector), {{ArgumentKind::text}}),
            Selector::oneWay(std::string(streamResumedSelector)),
        });
    return description;
}

} // namespace pellmark
