// What serves one application connection, as the application listener
// tends it. The daemon's request service makes one handler per connection,
// for the connecting user's home directory; the listener hands it the
// connection's messages and, once, the stream proxy, and tells it when the
// application can no longer be reached, so it ends its live streams.
#pragma once

#include <memory>
#include <string>

#include "platform/ipc/ExportedObject.hpp"
#include "platform/ipc/IpcInterface.hpp"
#include "platform/ipc/RemoteProxy.hpp"

namespace pellmark {

class AppConnectionHandler : public ExportedObject {
public:
    virtual void setAppStreamProxy(RemoteProxy proxy) = 0;
    // Ends the connection's subscriptions and drops the proxy; again: only
    // drops.
    virtual void clearAppStreamProxy() = 0;
};

class AppConnectionHandlerFactory {
public:
    virtual ~AppConnectionHandlerFactory() = default;

    // The interface the application calls, and that of its own side, for
    // the daemon's live pushes.
    virtual const IpcInterface& exportedInterface() const = 0;
    virtual const IpcInterface& remoteInterface() const = 0;
    // A handler for a user whose (normalised) home directory is given.
    virtual std::shared_ptr<AppConnectionHandler> makeHandler(std::string clientHomeDirectory) = 0;
};

} // namespace pellmark
