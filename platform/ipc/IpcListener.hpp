// Accepts connections: either a named service (a socket file whose mode and
// group say who may connect at all) or an anonymous listener reachable only
// through its endpoint. Each accepted connection is offered to the accept
// handler, which configures it (requirement, interfaces, exported object,
// handlers) and answers whether to keep it; a kept connection is resumed,
// and its peer is checked before any of its messages is delivered. A
// connection the handler declines is closed, which its client sees as a
// refusal.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/ipc/IpcConnection.hpp"
#include "platform/ipc/IpcEndpoint.hpp"

namespace pellmark {

class EventLoop;

class IpcListener {
public:
    using AcceptHandler = std::function<bool(const std::shared_ptr<IpcConnection>&)>;

    struct ServiceAccess {
        mode_t mode = 0600;          // of the socket file
        std::optional<gid_t> group;  // owning group of the socket file
    };

    // Binds the socket file now (creating its directory, replacing a stale
    // socket that nobody listens on). Throws std::system_error when the path
    // is taken by a live listener or by something that is not a socket.
    static std::shared_ptr<IpcListener> service(EventLoop& loop, std::filesystem::path socketPath,
                                                ServiceAccess access, IpcConnectionLimits limits = {});
    static std::shared_ptr<IpcListener> anonymous(EventLoop& loop, IpcConnectionLimits limits = {});

    ~IpcListener();
    IpcListener(const IpcListener&) = delete;
    IpcListener& operator=(const IpcListener&) = delete;

    // Anonymous listeners only (std::logic_error otherwise). Valid from
    // construction; connections through it wait until resume().
    IpcEndpoint endpoint() const;

    void setAcceptHandler(AcceptHandler handler); // before resume()
    void resume();
    void suspend();
    // Stops for good; a service's socket file is removed.
    void invalidate();

private:
    class Impl;
    explicit IpcListener(std::shared_ptr<Impl> impl);

    // Waits in flight hold the implementation, not this handle: a resumed
    // listener goes on accepting until it is invalidated.
    const std::shared_ptr<Impl> impl_;
};

} // namespace pellmark
