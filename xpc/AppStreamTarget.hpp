// What receives the daemon's pushes on the application's side of the
// connection (AppStreamProtocol), and the daemon's sending side of the same
// messages.
#pragma once

#include <string>

#include "foundation/coding/Value.hpp"
#include "platform/ipc/ExportedObject.hpp"
#include "platform/ipc/RemoteProxy.hpp"

namespace pellmark {

class AppStreamTarget {
public:
    virtual ~AppStreamTarget() = default;

    // Calls the target for one message that fits AppStreamProtocol::interface().
    static void deliver(AppStreamTarget& target, IpcMessage message);

    virtual void didReceiveActivityBatch(Bytes data) = 0;
    virtual void didReceivePatternBatch(Bytes data) = 0;
    virtual void didReceiveAlertBatch(Bytes data) = 0;
    virtual void streamPaused(std::string reason) = 0;
    virtual void streamResumed() = 0;
};

// Each call is one one-way message on the application's connection;
// failures reach the proxy's error handler.
class AppStreamProxyAdapter final : public AppStreamTarget {
public:
    explicit AppStreamProxyAdapter(RemoteProxy proxy) : proxy_(std::move(proxy)) {}

    void didReceiveActivityBatch(Bytes data) override;
    void didReceivePatternBatch(Bytes data) override;
    void didReceiveAlertBatch(Bytes data) override;
    void streamPaused(std::string reason) override;
    void streamResumed() override;

private:
    RemoteProxy proxy_;
};

} // namespace pellmark
