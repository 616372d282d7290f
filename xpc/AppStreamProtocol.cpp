#include "xpc/AppStreamProtocol.hpp"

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

void AppStreamProtocol::deliver(AppStreamProtocol& target, IpcMessage message) {
    auto& arguments = message.arguments;
    const std::string_view selector = message.selector;
    if (selector == didReceiveActivityBatchSelector) {
        target.didReceiveActivityBatch(std::move(*arguments[0].asData()));
    } else if (selector == didReceivePatternBatchSelector) {
        target.didReceivePatternBatch(std::move(*arguments[0].asData()));
    } else if (selector == didReceiveAlertBatchSelector) {
        target.didReceiveAlertBatch(std::move(*arguments[0].asData()));
    } else if (selector == streamPausedSelector) {
        target.streamPaused(std::move(*arguments[0].asText()));
    } else if (selector == streamResumedSelector) {
        target.streamResumed();
    }
}

void AppStreamProxyAdapter::didReceiveActivityBatch(Bytes data) {
    proxy_.send(std::string(didReceiveActivityBatchSelector), argumentList(IpcArgument::data(std::move(data))));
}

void AppStreamProxyAdapter::didReceivePatternBatch(Bytes data) {
    proxy_.send(std::string(didReceivePatternBatchSelector), argumentList(IpcArgument::data(std::move(data))));
}

void AppStreamProxyAdapter::didReceiveAlertBatch(Bytes data) {
    proxy_.send(std::string(didReceiveAlertBatchSelector), argumentList(IpcArgument::data(std::move(data))));
}

void AppStreamProxyAdapter::streamPaused(std::string reason) {
    proxy_.send(std::string(streamPausedSelector), argumentList(IpcArgument::text(std::move(reason))));
}

void AppStreamProxyAdapter::streamResumed() { proxy_.send(std::string(streamResumedSelector)); }

} // namespace pellmark
