// Where the user is sent to approve the daemon or the extension or to give
// the extension its kernel access. Linux has no settings pane for these:
// the opener shows what the service manager says about the unit and the
// commands that inspect and fix it, through the presenter the UI gives.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/service/ServiceRegistration.hpp"

namespace pellmark {

// What the UI shows: a title, the unit's status line and the commands.
struct SettingsGuidance {
    std::string title;
    std::string status;
    std::vector<std::string> commands;
    bool operator==(const SettingsGuidance&) const = default;
};

class SettingsOpenerProtocol {
public:
    virtual ~SettingsOpenerProtocol() = default;
    virtual void openLoginItemsSettings() = 0;
    virtual void openExtensionApprovalSettings() = 0;
    virtual void openFullDiskAccessSettings() = 0;
    virtual std::string extensionApprovalPathText() const = 0;
    virtual std::string fullDiskAccessPathText() const = 0;
};

class SystemSettingsOpener final : public SettingsOpenerProtocol {
public:
    using Presenter = std::function<void(SettingsGuidance)>;

    SystemSettingsOpener(std::shared_ptr<ServiceRegistration> daemonUnit,
                         std::shared_ptr<ServiceRegistration> extensionUnit, Presenter present);

    void openLoginItemsSettings() override;
    void openExtensionApprovalSettings() override;
    void openFullDiskAccessSettings() override;
    std::string extensionApprovalPathText() const override;
    std::string fullDiskAccessPathText() const override;

private:
    void show(ServiceRegistration& unit, std::string title, std::vector<std::string> commands);

    const std::shared_ptr<ServiceRegistration> daemonUnit_;
    const std::shared_ptr<ServiceRegistration> extensionUnit_;
    const Presenter present_;
};

} // namespace pellmark
