// The application's single point of control for the extension: mirrors the
// unit service's install state and last error, keeps the runtime state the
// health monitor reports, and derives the one ExtensionStatus the rest of
// the application shows. Runs on the application's main executor.
//
// Unlike the design it follows, deactivate() posts no shutdown
// notification: the extension is stopped only by the privileged stop of
// its unit, and only once that deactivation was accepted.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/publish/CurrentValueSubject.hpp"
#include "app/lifecycle/ExtensionServiceProtocol.hpp"
#include "app/lifecycle/ExtensionStatus.hpp"
#include "platform/notify/NotificationCenter.hpp"

namespace pellmark {

class ExtensionManagerProtocol {
public:
    virtual ~ExtensionManagerProtocol() = default;
    virtual ExtensionStatus status() const = 0;
    virtual Publisher<ExtensionStatus>& statusPublisher() = 0;
    virtual ExtensionInstallState installState() const = 0;
    virtual Publisher<ExtensionInstallState>& installStatePublisher() = 0;
    virtual ExtensionRuntimeState runtimeState() const = 0;
    virtual Publisher<ExtensionRuntimeState>& runtimeStatePublisher() = 0;
    virtual std::string_view statusDescription() const = 0;
    virtual std::optional<ExtensionManagerError> lastError() const = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void checkStatus() = 0;
    virtual void setRuntimeState(ExtensionRuntimeState state) = 0;
    virtual Publisher<std::optional<std::string>>& installedVersionPublisher() = 0;
    virtual void sendFDARetryNotification() = 0;
};

class ExtensionManager final : public ExtensionManagerProtocol {
public:
    static constexpr std::string_view fdaRetryNotification = "dev.dromlex.tolvane.extension.fdaRetry";

    // The service's publishers are followed on `mainExecutor`, one turn
    // after they publish.
    ExtensionManager(std::unique_ptr<ExtensionServiceProtocol> service, NotificationCenter& notifications,
                     Executor& mainExecutor);
    ~ExtensionManager() override;

    ExtensionStatus status() const override { return status_.value(); }
    Publisher<ExtensionStatus>& statusPublisher() override { return status_; }
    ExtensionInstallState installState() const override { return installState_.value(); }
    Publisher<ExtensionInstallState>& installStatePublisher() override { return installState_; }
    ExtensionRuntimeState runtimeState() const override { return runtimeState_.value(); }
    Publisher<ExtensionRuntimeState>& runtimeStatePublisher() override { return runtimeState_; }
    std::string_view statusDescription() const override { return displayText(status()); }
    std::optional<ExtensionManagerError> lastError() const override { return lastError_; }
    void activate() override;
    void deactivate() override;
    void checkStatus() override;
    void setRuntimeState(ExtensionRuntimeState state) override;
    Publisher<std::optional<std::string>>& installedVersionPublisher() override {
        return service_->installedVersionPublisher();
    }
    void sendFDARetryNotification() override;

private:
    void installStateChanged(ExtensionInstallState state);
    void lastErrorChanged(const std::optional<ExtensionManagerError>& error);
    void updateStatus();

    const std::unique_ptr<ExtensionServiceProtocol> service_;
    NotificationCenter& notifications_;
    CurrentValueSubject<ExtensionInstallState> installState_{ExtensionInstallState::notInstalled};
    CurrentValueSubject<ExtensionRuntimeState> runtimeState_{ExtensionRuntimeState::unknown};
    CurrentValueSubject<ExtensionStatus> status_{ExtensionStatus::notInstalled};
    std::optional<ExtensionManagerError> lastError_;
    std::shared_ptr<ExtensionManager*> alive_;
    Subscription installStateSubscription_;
    Subscription lastErrorSubscription_;
};

} // namespace pellmark
