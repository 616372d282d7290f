// Stops the extension in order on SIGTERM or on the "shutdown" notification:
// every pending message is allowed so no process is left waiting, the
// client unsubscribes and is deleted, and the process exits with status 0.
// It runs at most once; a second trigger is logged and ignored.
//
// One coordinator belongs to each successful start of the kernel client.
// Releasing it cancels its two triggers.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/concurrency/Executor.hpp"
#include "platform/dispatch/EventLoop.hpp"
#include "platform/dispatch/SignalWatch.hpp"
#include "platform/notify/NotificationCenter.hpp"

namespace pellmark {

namespace log {
class Logger;
}

class PendingAuthStore;
class ShutdownActions;

class ShutdownCoordinator : public std::enable_shared_from_this<ShutdownCoordinator> {
public:
    static constexpr const char* shutdownNotification = "dev.dromlex.tolvane.extension.shutdown";

    ShutdownCoordinator(std::shared_ptr<PendingAuthStore> pendingStore, std::shared_ptr<ShutdownActions> actions,
                        const log::Logger& logger);
    ~ShutdownCoordinator();
    ShutdownCoordinator(const ShutdownCoordinator&) = delete;
    ShutdownCoordinator& operator=(const ShutdownCoordinator&) = delete;

    // SIGTERM is watched on `ioLoop`; the shutdown itself runs on
    // `mainQueue`.
    void installSignalHandler(EventLoop& ioLoop, Executor& mainQueue);
    // Only the owner of the notification may post it: the caller prepares
    // its posting rights before this. The notification is delivered on
    // `deliveryQueue`, the shutdown runs on `mainQueue`.
    void installDarwinNotificationHandler(NotificationCenter& center, Executor& deliveryQueue, Executor& mainQueue);

    void performShutdown(const std::string& reason);
    bool hasShutdown() const;

private:
    const std::shared_ptr<PendingAuthStore> pendingStore_;
    const std::shared_ptr<ShutdownActions> actions_;
    const log::Logger& logger_;

    mutable std::mutex shutdownLock_;
    bool hasShutdown_ = false; // guarded by shutdownLock_

    SignalWatch signalSource_;
    NotificationCenter* notificationCenter_ = nullptr;
    std::optional<NotificationCenter::Token> darwinNotifyToken_;
};

} // namespace pellmark
