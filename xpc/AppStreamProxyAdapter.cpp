/*
 * Sends each AppStreamProtocol call to the application: every override wraps its one argument in
 * an IpcArgument of the kind interface() lists and sends it under the matching selector. The
 * payload is moved into the message.
 */
#include "xpc/AppStreamProxyAdapter.hpp"

namespace pellmark {

void AppStreamProxyAdapter::didReceiveActivityBatch(Bytes data) {
    send(activityBatchSelector, {IpcArgument::data(std::move(data))});
}

void AppStreamProxyAdapter::didReceivePatternBatch(Bytes data) {
    send(patternBatchSelector, {IpcArgument::data(std::move(data))});
}

void AppStreamProxyAdapter::didReceiveAlertBatch(Bytes data) {
    send(alertBatchSelector, {IpcArgument::data(std::move(data))});
}

void AppStreamProxyAdapter::streamPausedWithReason(std::string reason) {
    send(streamPausedSelector, {IpcArgument::text(std::move(reason))});
}

// Uses send's default empty argument list, which matches the empty list in interface().
void AppStreamProxyAdapter::streamResumed() { send(streamResumedSelector); }

} // namespace pellmark
