/*
 * Builds guidance for the user from a unit's live status. Each open call picks the daemon or the
 * extension unit, a title and three commands. show then asks that unit for its status
 * asynchronously and passes one SettingsGuidance to the presenter once the answer arrives. The two
 * path-text methods return a fixed hint built from the extension unit's name, without asking the
 * unit anything.
 */
#include "app/lifecycle/SystemSettingsOpener.hpp"

#include <utility>

namespace pellmark {
namespace {

// The order is inspect, then log, then the fix. For tolvane-extension.service this gives
// "systemctl status tolvane-extension.service", then "journalctl -u tolvane-extension.service",
// then fix.
std::vector<std::string> unitCommands(const std::string& unit, const std::string& fix) {
    return {"systemctl status " + unit, "journalctl -u " + unit, fix};
}

} // namespace

SystemSettingsOpener::SystemSettingsOpener(std::shared_ptr<ServiceRegistration> daemonUnit,
                                           std::shared_ptr<ServiceRegistration> extensionUnit, Presenter present)
    : daemonUnit_(std::move(daemonUnit)), extensionUnit_(std::move(extensionUnit)), present_(std::move(present)) {}

void SystemSettingsOpener::openLoginItemsSettings() {
    const std::string& unit = daemonUnit_->serviceName();
    show(*daemonUnit_, "Approve the Tolvane daemon", unitCommands(unit, "sudo systemctl enable --now " + unit));
}

void SystemSettingsOpener::openExtensionApprovalSettings() {
    const std::string& unit = extensionUnit_->serviceName();
    show(*extensionUnit_, "Approve the Tolvane extension", unitCommands(unit, "sudo systemctl enable --now " + unit));
}

void SystemSettingsOpener::openFullDiskAccessSettings() {
    // The kernel access (CAP_SYS_ADMIN for fanotify) comes with the unit
    // running as root; a restart lets it try again.
    const std::string& unit = extensionUnit_->serviceName();
    show(*extensionUnit_, "Give the Tolvane extension kernel file access",
         unitCommands(unit, "sudo systemctl restart " + unit));
}

std::string SystemSettingsOpener::extensionApprovalPathText() const {
    return "Terminal → sudo systemctl enable --now " + extensionUnit_->serviceName();
}

std::string SystemSettingsOpener::fullDiskAccessPathText() const {
    return "Terminal → systemctl status " + extensionUnit_->serviceName();
}

void SystemSettingsOpener::show(ServiceRegistration& unit, std::string title, std::vector<std::string> commands) {
    // The presenter and the unit name are captured by value, so the callback uses no member of
    // this opener.
    unit.status([present = present_, name = unit.serviceName(), title = std::move(title),
                 commands = std::move(commands)](AsyncResult<ServiceRegistrationStatus> result) {
        std::string status = name + ": ";
        if (result.hasValue()) {
            status += statusDescription(result.value());
        } else {
            // On a failed result, the error's text is obtained by calling value() and catching the
            // std::exception it throws.
            try {
                result.value();
            } catch (const std::exception& error) {
                status += error.what();
            }
        }
        present({title, status, commands});
    });
}

} // namespace pellmark
