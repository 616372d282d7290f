// The daemon's sending side of AppStreamProtocol: each call becomes one
// one-way message on the application's connection. The connection's
// outgoing queue is bounded; a message beyond it, or to a connection that
// has gone, reaches the proxy's error handler and is lost.
#pragma once

#include "platform/ipc/RemoteProxy.hpp"
#include "xpc/AppStreamProtocol.hpp"

namespace pellmark {

class AppStreamProxyAdapter final : public AppStreamProtocol {
public:
    explicit AppStreamProxyAdapter(RemoteProxy proxy) : proxy_(std::move(proxy)) {}

    void didReceiveActivityBatch(Bytes data) override;
    void didReceivePatternBatch(Bytes data) override;
    void didReceiveAlertBatch(Bytes data) override;
    void streamPausedWithReason(std::string reason) override;
    void streamResumed() override;

private:
    void send(std::string_view selector, IpcArguments arguments = {}) const {
        proxy_.send(std::string(selector), std::move(arguments));
    }

    RemoteProxy proxy_;
};

} // namespace pellmark
