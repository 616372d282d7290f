/*
 * Two triggers, a SIGTERM watch and a notification observer, each post performShutdown onto the
 * main queue while holding only a weak reference, so a coordinator that has been released is never
 * reached. performShutdown sets hasShutdown_ under shutdownLock_, so only the first trigger goes
 * on. That trigger hands every pending message to the actions, unsubscribes, deletes the client
 * and exits. The destructor cancels the observer only when registration succeeded.
 */
#include "extension/ShutdownCoordinator.hpp"

#include <csignal>
#include <utility>

#include "extension/PendingAuthStore.hpp"
#include "extension/ShutdownActions.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {

ShutdownCoordinator::ShutdownCoordinator(std::shared_ptr<PendingAuthStore> pendingStore,
                                         std::shared_ptr<ShutdownActions> actions, const log::Logger& logger)
    : pendingStore_(std::move(pendingStore)), actions_(std::move(actions)), logger_(logger) {}

ShutdownCoordinator::~ShutdownCoordinator() {
    // Both members are set only after registerObserver returns without throwing, so a failed
    // registration leaves nothing here to cancel.
    if (darwinNotifyToken_ && notificationCenter_) notificationCenter_->cancel(*darwinNotifyToken_);
}

void ShutdownCoordinator::installSignalHandler(EventLoop& ioLoop, Executor& mainQueue) {
    // A SIGTERM during a shutdown that has already begun is logged and
    // ignored like any second trigger.
    std::weak_ptr<ShutdownCoordinator> weak = weak_from_this();
    signalSource_ = watchSignal(ioLoop, SIGTERM, [weak, &mainQueue] {
        mainQueue.post([weak] {
            if (auto self = weak.lock()) self->performShutdown("SIGTERM");
        });
    });
    logger_.info("SIGTERM handler installed");
}

void ShutdownCoordinator::installDarwinNotificationHandler(NotificationCenter& center, Executor& deliveryQueue,
                                                           Executor& mainQueue) {
    std::weak_ptr<ShutdownCoordinator> weak = weak_from_this();
    try {
        darwinNotifyToken_ = center.registerObserver(shutdownNotification, deliveryQueue, [weak, &mainQueue] {
            mainQueue.post([weak] {
                if (auto self = weak.lock()) self->performShutdown("Darwin notification");
            });
        });
        // Kept only after a successful registration, so the destructor's check of both members
        // stays paired.
        notificationCenter_ = &center;
        logger_.info("Darwin notification handler installed for: {}", shutdownNotification);
    } catch (const NotifyError& error) {
        logger_.error("Failed to register Darwin notification (status: {})", error.what());
    }
}

void ShutdownCoordinator::performShutdown(const std::string& reason) {
    bool alreadyBegun = false;
    {
        std::lock_guard lock(shutdownLock_);
        // Reading and setting happen in one locked step, so of two racing triggers only the first
        // sees false.
        alreadyBegun = std::exchange(hasShutdown_, true);
    }
    if (alreadyBegun) {
        logger_.info("Shutdown already in progress, ignoring: {}", reason);
        return;
    }
    logger_.error("Shutdown initiated: {}", reason);
    const std::size_t count =
        pendingStore_->respondAllAndClear([this](const ESMessage& message) { actions_->respondToMessage(message); });
    logger_.info("Responded ALLOW to {} pending AUTH events", count);
    // Messages are answered before the client unsubscribes and is deleted.
    actions_->unsubscribeAll();
    actions_->deleteClient();
    logger_.info("ES client cleaned up, exiting");
    actions_->exitProcess(0);
}

bool ShutdownCoordinator::hasShutdown() const {
    std::lock_guard lock(shutdownLock_);
    return hasShutdown_;
}

} // namespace pellmark
