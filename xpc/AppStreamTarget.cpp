/*
 * Routes the daemon's push messages to an AppStreamTarget and implements the daemon's sending side
 * for that target. deliver() checks the selector against AppStreamProtocol's constants in turn,
 * moves the one data or text argument out of the message, and drops a selector that matches none
 * of them. Each AppStreamProxyAdapter method does the reverse: it wraps its argument with
 * argumentList and sends it through the proxy under the same selector name. Neither direction
 * waits for or reads a reply.
 */
#include "xpc/AppStreamTarget.hpp"

#include "xpc/AppStreamProtocol.hpp"

namespace pellmark {

void AppStreamTarget::deliver(AppStreamTarget& target, IpcMessage message) {
    using P = AppStreamProtocol;
    auto& arguments = message.arguments;
    const std::string_view selector = message.selector;
    // The argument is dereferenced without a check, on the precondition that the message fits
    // AppStreamProtocol::interface().
    if (selector == P::didReceiveActivityBatchSelector) {
        target.didReceiveActivityBatch(std::move(*arguments[0].asData()));
    } else if (selector == P::didReceivePatternBatchSelector) {
        target.didReceivePatternBatch(std::move(*arguments[0].asData()));
    } else if (selector == P::didReceiveAlertBatchSelector) {
        target.didReceiveAlertBatch(std::move(*arguments[0].asData()));
    } else if (selector == P::streamPausedSelector) {
        target.streamPaused(std::move(*arguments[0].asText()));
    } else if (selector == P::streamResumedSelector) {
        target.streamResumed();
    }
}

void AppStreamProxyAdapter::didReceiveActivityBatch(Bytes data) {
    proxy_.send(std::string(AppStreamProtocol::didReceiveActivityBatchSelector),
                argumentList(IpcArgument::data(std::move(data))));
}

void AppStreamProxyAdapter::didReceivePatternBatch(Bytes data) {
    proxy_.send(std::string(AppStreamProtocol::didReceivePatternBatchSelector),
                argumentList(IpcArgument::data(std::move(data))));
}

void AppStreamProxyAdapter::didReceiveAlertBatch(Bytes data) {
    proxy_.send(std::string(AppStreamProtocol::didReceiveAlertBatchSelector),
                argumentList(IpcArgument::data(std::move(data))));
}

void AppStreamProxyAdapter::streamPaused(std::string reason) {
    proxy_.send(std::string(AppStreamProtocol::streamPausedSelector),
                argumentList(IpcArgument::text(std::move(reason))));
}

// streamResumed carries no arguments, so only the selector is sent.
void AppStreamProxyAdapter::streamResumed() { proxy_.send(std::string(AppStreamProtocol::streamResumedSelector)); }

} // namespace pellmark
