// The extension's one kernel client for as long as it lives: created with
// the message handler, muted for the extension itself and the critical
// system programs, subscribed, and answered through. Releasing the last
// reference unsubscribes and deletes the kernel side.
//
// The handler given to the kernel holds this object only weakly: once it is
// being released, a message still delivered is not passed on (the layer
// then allows it when the delivery releases it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/es/EndpointSecurity.hpp"

namespace pellmark {

namespace log {
class Logger;
}

class RealESClient : public std::enable_shared_from_this<RealESClient> {
public:
    using EventHandler = ESMessageHandler;
    // Offered each event first, on the thread that reads the kernel (see
    // ESEarlyAnswer); it answers through the client it is given.
    using EarlyHandler = std::function<bool(const ESMessage&, const RealESClient&)>;

    // Creates the kernel client; throws ESClientError::clientCreationFailed
    // with the creation result when there is none.
    static std::shared_ptr<RealESClient> create(EndpointSecurity& endpointSecurity, EventHandler eventHandler,
                                                EarlyHandler earlyHandler = {});

    RealESClient(const RealESClient&) = delete;
    RealESClient& operator=(const RealESClient&) = delete;
    ~RealESClient();

    // The kernel client; null only if creation never produced one.
    const std::shared_ptr<EndpointSecurityClient>& clientPointer() const { return client_; }
    bool isShuttingDown() const noexcept { return isShuttingDown_.load(std::memory_order_acquire); }
    // A client exists and is not being released: answers may go out.
    bool isLive() const noexcept { return client_ && !isShuttingDown(); }

    // These two do nothing unless the client is live; their results are
    // not examined. `flags` are all ones to allow and 0 to deny; see
    // respondInEventForm.
    void respond(const ESMessage& message, std::uint32_t flags, bool cache) const;
    // Allows an open, reusably, and lets the kernel stop asking about its
    // file until the next clearCache(); only for a file every process may open.
    void respondIgnoringFile(const ESMessage& message) const;
    void clearCache() const;

    // Each throws its ESClientError.
    void muteOwnProcess();
    void muteSystemCriticalPaths();
    void subscribe(std::span<const ESKernelEventType> events);

private:
    RealESClient(EventHandler eventHandler, EarlyHandler earlyHandler);

    const log::Logger& logger_;
    const EventHandler eventHandler_;
    const EarlyHandler earlyHandler_;
    std::shared_ptr<EndpointSecurityClient> client_;
    std::atomic<bool> isShuttingDown_{false};
};

// Answers in the form the message's event needs: an open takes `flags`,
// every other event an auth result, allow when `flags` is non-zero.
void respondInEventForm(EndpointSecurityClient& client, const ESMessage& message, std::uint32_t flags, bool cache);

} // namespace pellmark
