// The extension's requests to the machine, as the extension manager sees
// them: activate, deactivate, ask the status, with the outcome published.
#pragma once

#include <optional>
#include <string>

#include "foundation/publish/CurrentValueSubject.hpp"
#include "app/lifecycle/ExtensionInstallState.hpp"
#include "app/lifecycle/ExtensionManagerError.hpp"

namespace pellmark {

class ExtensionServiceProtocol {
public:
    virtual ~ExtensionServiceProtocol() = default;
    virtual ExtensionInstallState installState() const = 0;
    virtual Publisher<ExtensionInstallState>& installStatePublisher() = 0;
    virtual std::optional<ExtensionManagerError> lastError() const = 0;
    virtual Publisher<std::optional<ExtensionManagerError>>& lastErrorPublisher() = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void checkStatus() = 0;
    virtual std::optional<std::string> installedVersion() const = 0;
    virtual Publisher<std::optional<std::string>>& installedVersionPublisher() = 0;
};

} // namespace pellmark
