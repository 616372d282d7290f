/*
 * Registers a handler for the extension's ready notification and wraps the registration in a
 * cancellable token; a registration that throws is logged and still yields a token, whose cancel
 * then does nothing.
 */
#include "app/lifecycle/ESReadyNotificationObserver.hpp"

#include <optional>
#include <utility>

#include "platform/log/Logger.hpp"

namespace pellmark {
namespace {

class NotificationToken final : public ESReadyNotificationToken {
public:
    NotificationToken(NotificationCenter& notifications, std::optional<NotificationCenter::Token> token)
        : notifications_(notifications), token_(token) {}
    void cancel() override {
        if (token_) notifications_.cancel(*token_);
    }

private:
    NotificationCenter& notifications_;
    // Empty when registerObserver threw, so there is nothing for cancel() to withdraw.
    const std::optional<NotificationCenter::Token> token_;
};

} // namespace

std::shared_ptr<ESReadyNotificationToken> ESReadyNotificationObserver::observe(std::function<void()> handler) {
    std::optional<NotificationCenter::Token> token;
    try {
        // The centre runs the handler on the main executor; the handler
        // goes one turn further, so it never runs inside the delivery.
        token = notifications_.registerObserver(
            esReadyNotification, mainExecutor_,
            [executor = &mainExecutor_, handler = std::move(handler)] { executor->post(handler); });
    } catch (const NotifyError& error) {
        // Function-local static: built on the first failure only and shared by later ones.
        static const log::Logger logger("ESReadyNotificationObserver");
        logger.error("Cannot observe {}: {}", esReadyNotification, error.what());
    }
    return std::make_shared<NotificationToken>(notifications_, token);
}

} // namespace pellmark
