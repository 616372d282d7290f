// The extension's activation as its service unit: activating enables and
// starts tolvane-extension.service, deactivating stops and disables it
// through the privileged service stop (so the extension is never asked to
// stop unless the deactivation was accepted), and a status check reads the
// unit's registration. A refusal is needsApproval; needsReboot cannot
// arise and is never reported.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/lifecycle/ExtensionServiceProtocol.hpp"
#include "platform/service/ServiceRegistration.hpp"

namespace pellmark {

class ExtensionUnitService final : public ExtensionServiceProtocol {
public:
    // The installed extension's short version (read from its bundle), or
    // nothing when it cannot be read.
    using VersionReader = std::function<std::optional<std::string>()>;

    ExtensionUnitService(std::shared_ptr<ServiceRegistration> unit, VersionReader installedVersion);
    ~ExtensionUnitService() override;

    ExtensionInstallState installState() const override { return installState_.value(); }
    Publisher<ExtensionInstallState>& installStatePublisher() override { return installState_; }
    std::optional<ExtensionManagerError> lastError() const override { return lastError_.value(); }
    Publisher<std::optional<ExtensionManagerError>>& lastErrorPublisher() override { return lastError_; }
    void activate() override;
    void deactivate() override;
    void checkStatus() override;
    std::optional<std::string> installedVersion() const override { return installedVersion_.value(); }
    Publisher<std::optional<std::string>>& installedVersionPublisher() override { return installedVersion_; }

private:
    void requestFailed(std::exception_ptr error, ExtensionManagerError::Kind kind);
    void statusRead(ServiceRegistrationStatus status);

    const std::shared_ptr<ServiceRegistration> unit_;
    const VersionReader readVersion_;
    CurrentValueSubject<ExtensionInstallState> installState_{ExtensionInstallState::notInstalled};
    CurrentValueSubject<std::optional<ExtensionManagerError>> lastError_{std::nullopt};
    CurrentValueSubject<std::optional<std::string>> installedVersion_{std::nullopt};
    // Completions that arrive after this service is gone are dropped.
    std::shared_ptr<ExtensionUnitService*> alive_;
};

} // namespace pellmark
