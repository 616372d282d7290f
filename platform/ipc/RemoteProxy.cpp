#include "platform/ipc/RemoteProxy.hpp"

#include "platform/ipc/IpcConnectionImpl.hpp"

namespace pellmark {

RemoteProxy::RemoteProxy(std::shared_ptr<IpcConnection> connection, ErrorHandler errorHandler,
                         std::optional<std::chrono::milliseconds> timeout)
    : connection_(std::move(connection)), errorHandler_(std::move(errorHandler)), timeout_(timeout) {}

// Passes no reply handler and no timeout, so no reply is awaited.
void RemoteProxy::send(const std::string& selector, IpcArguments arguments) const {
    connection_->impl_->send(selector, std::move(arguments), nullptr, errorHandler_, std::nullopt);
}

void RemoteProxy::call(const std::string& selector, IpcArguments arguments, ReplyHandler onReply) const {
    // A missing handler becomes one that ignores the reply, so the connection still receives a
    // callable reply handler and applies the timeout.
    if (!onReply) onReply = [](IpcArguments) {};
    connection_->impl_->send(selector, std::move(arguments), std::move(onReply), errorHandler_, timeout_);
}

RemoteProxy RemoteProxy::withTimeout(std::chrono::milliseconds timeout) const {
    // Shares the same connection and error handler; only the time limit differs.
    return RemoteProxy(connection_, errorHandler_, timeout);
}

} // namespace pellmark
