/*
 * Creates the kernel client through EndpointSecurity with a delivery callback and an optional
 * early callback, throwing if creation fails. After creation the caller mutes and subscribes, each
 * step throwing clientNotInitialized without a client. Answers go out through respond and
 * respondIgnoringFile only while isLive holds. The destructor raises the shutting-down flag first,
 * so callbacks and answers stop, then unsubscribes and deletes the kernel side.
 */
#include "extension/RealESClient.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/model/ImmutableAllowlist.hpp"
#include "extension/ESClientError.hpp"
#include "platform/es/ProcessFacts.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {

std::shared_ptr<RealESClient> RealESClient::create(EndpointSecurity& endpointSecurity, EventHandler eventHandler,
                                                   EarlyHandler earlyHandler) {
    // Plain new because the constructor is private, out of make_shared's reach.
    std::shared_ptr<RealESClient> made(new RealESClient(std::move(eventHandler), std::move(earlyHandler)));
    std::weak_ptr<RealESClient> weak = made;
    // Captured weakly because this object owns client_, which holds this handler; a strong capture
    // would keep both alive.
    ESMessageHandler deliver = [weak](const ESMessage& message) {
        auto self = weak.lock();
        if (self && !self->isShuttingDown()) self->eventHandler_(message);
    };
    ESEarlyAnswer early;
    // Without an early handler, early stays empty and every event goes only to the delivery
    // callback.
    if (made->earlyHandler_) {
        // Held by address, not by a reference: the thread calling this is
        // the kernel client's reader, which the destructor's deleteClient()
        // joins before this object goes, whereas a reference taken here
        // could be the last one and delete the client on that very thread.
        early = [self = made.get()](const ESMessage& message) {
            return !self->isShuttingDown() && self->earlyHandler_(message, *self);
        };
    }
    auto outcome = endpointSecurity.newClientAnsweringEarly(std::move(deliver), std::move(early));
    if (outcome.result != ESNewClientResult::success || !outcome.client) {
        // The creation result is cast once for both the thrown error and the logged description.
        const auto error = ESClientError::clientCreationFailed(static_cast<std::uint32_t>(outcome.result));
        made->logger_.error("Failed to create ES client: {}",
                            describeNewClientResult(static_cast<std::uint32_t>(outcome.result)));
        throw error;
    }
    made->client_ = std::move(outcome.client);
    made->logger_.info("ES client created successfully");
    return made;
}

RealESClient::RealESClient(EventHandler eventHandler, EarlyHandler earlyHandler)
    : logger_(log::logger("es-real")),
      eventHandler_(std::move(eventHandler)),
      earlyHandler_(std::move(earlyHandler)) {}

RealESClient::~RealESClient() {
    // The release store pairs with the acquire in isShuttingDown, so callbacks arriving while the
    // client is torn down are dropped and respond becomes a no-op.
    isShuttingDown_.store(true, std::memory_order_release);
    if (client_) {
        client_->unsubscribeAll();
        client_->deleteClient();
    }
}

void RealESClient::respond(const ESMessage& message, std::uint32_t flags, bool cache) const {
    if (isLive()) respondInEventForm(*client_, message, flags, cache);
}

void RealESClient::respondIgnoringFile(const ESMessage& message) const {
    if (isLive()) client_->respondAllowIgnoringFile(message);
}

void RealESClient::clearCache() const {
    if (!isLive()) return;
    const ESReturn result = client_->clearCache();
    if (result != ESReturn::success) {
        logger_.error("Failed to clear ES cache: {}", static_cast<std::uint32_t>(result));
    } else {
        logger_.info("ES kernel cache cleared");
    }
}

void RealESClient::muteOwnProcess() {
    if (!client_) throw ESClientError::clientNotInitialized();
    // Cleared so a failure that sets no errno is reported as EIO rather than a stale value.
    errno = 0;
    const auto own = esAuditTokenOf(::getpid());
    if (!own) throw ESClientError::auditTokenFailed(errno != 0 ? errno : EIO);
    const ESReturn result = client_->muteProcess(*own);
    if (result != ESReturn::success) throw ESClientError::muteProcessFailed(static_cast<std::uint32_t>(result));
    logger_.info("Muted own process");
}

void RealESClient::muteSystemCriticalPaths() {
    if (!client_) throw ESClientError::clientNotInitialized();
    // Stops at the first failing path by throwing; paths muted before it stay muted.
    for (const auto path : ImmutableAllowlist::criticalSystemPaths) {
        const ESReturn result = client_->mutePath(path, ESMutePathType::literal);
        if (result != ESReturn::success) {
            logger_.error("Failed to mute critical path: {}", path);
            throw ESClientError::mutePathFailed(std::string(path), static_cast<std::uint32_t>(result));
        }
        logger_.debug("Muted critical path: {}", path);
    }
    logger_.info("Muted {} critical system paths", ImmutableAllowlist::criticalSystemPaths.size());
}

void RealESClient::subscribe(std::span<const ESKernelEventType> events) {
    if (!client_) throw ESClientError::clientNotInitialized();
    // An empty event list is rejected before reaching the kernel.
    if (events.empty()) throw ESClientError::noEventsToSubscribe();
    const ESReturn result = client_->subscribe(events);
    if (result != ESReturn::success) throw ESClientError::subscribeFailed(static_cast<std::uint32_t>(result));
    logger_.info("Subscribed to {} event types", events.size());
}

void respondInEventForm(EndpointSecurityClient& client, const ESMessage& message, std::uint32_t flags, bool cache) {
    // An open gets `flags` unchanged, so 0 denies all access; any other event maps 0 to deny and
    // any non-zero value to allow.
    if (message.eventType == ESKernelEventType::authOpen) {
        client.respondFlagsResult(message, flags, cache);
    } else {
        client.respondAuthResult(message, flags != 0 ? ESAuthResult::allow : ESAuthResult::deny, cache);
    }
}

} // namespace pellmark
