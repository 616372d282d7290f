// Listening for the extension's "esReady" notification, posted once its
// kernel client runs: the setup wizard's fastest sign that the extension
// has its kernel access. Each observation delivers on the executor given,
// once per notification, never inside the notification callout, and none
// after its token was cancelled (but one already on its way may still run).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "foundation/concurrency/Executor.hpp"
#include "platform/notify/NotificationCenter.hpp"

namespace pellmark {

class ESReadyNotificationToken {
public:
    virtual ~ESReadyNotificationToken() = default;
    // Dropping a token does not stop it; only this does.
    virtual void cancel() = 0;
};

class ESReadyNotificationObserving {
public:
    virtual ~ESReadyNotificationObserving() = default;
    virtual std::shared_ptr<ESReadyNotificationToken> observe(std::function<void()> handler) = 0;
};

class ESReadyNotificationObserver final : public ESReadyNotificationObserving {
public:
    static constexpr std::string_view esReadyNotification = "dev.dromlex.tolvane.extension.esReady";

    ESReadyNotificationObserver(NotificationCenter& notifications, Executor& mainExecutor)
        : notifications_(notifications), mainExecutor_(mainExecutor) {}

    // A registration that fails delivers nothing; the wizard then relies on
    // its status poll.
    std::shared_ptr<ESReadyNotificationToken> observe(std::function<void()> handler) override;

private:
    NotificationCenter& notifications_;
    Executor& mainExecutor_;
};

} // namespace pellmark
