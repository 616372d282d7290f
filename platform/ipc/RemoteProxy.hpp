// The sending side of a connection, as the remote interface describes it.
// Every failure to deliver (and every call that cannot end in its reply
// handler) reaches the proxy's error handler, on the connection's delivery
// queue; a call ends in exactly one of the two. Safe to use from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/IpcArgument.hpp"
#include "platform/ipc/IpcError.hpp"

namespace pellmark {

class IpcConnection;

class RemoteProxy {
public:
    using ErrorHandler = std::function<void(const IpcError&)>;
    using ReplyHandler = std::function<void(IpcArguments)>;

    RemoteProxy(std::shared_ptr<IpcConnection> connection, ErrorHandler errorHandler,
                std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // A selector without a reply.
    void send(const std::string& selector, IpcArguments arguments = {}) const;
    // A selector with a reply.
    void call(const std::string& selector, IpcArguments arguments, ReplyHandler onReply) const;

    // The same proxy, with a time limit on each call's reply.
    RemoteProxy withTimeout(std::chrono::milliseconds timeout) const;

private:
    std::shared_ptr<IpcConnection> connection_;
    ErrorHandler errorHandler_;
    std::optional<std::chrono::milliseconds> timeout_;
};

} // namespace pellmark
