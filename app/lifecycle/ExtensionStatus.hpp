// The one combined state of the extension that the wizard, the dashboard
// and the tray show, derived from the install and runtime states.
#pragma once

#include <optional>
#include <string_view>

#include "app/lifecycle/ExtensionInstallState.hpp"

namespace pellmark {

enum class ExtensionStatus {
    notInstalled,
    activating,
    activated,
    deactivating,
    needsApproval,
    needsReboot,
    registeredNotRunning,
    failed,
};

std::string_view rawValue(ExtensionStatus status);
std::optional<ExtensionStatus> extensionStatusFromRaw(std::string_view text);
// "Not Installed", "Activating...", ... (three full stops, not an ellipsis).
std::string_view displayText(ExtensionStatus status);

// The runtime state counts only while the extension is installed: an
// installed extension not (yet) confirmed running is "Verifying...", and
// every other install state is its own status whatever the runtime says.
ExtensionStatus deriveExtensionStatus(ExtensionInstallState install, ExtensionRuntimeState runtime);

} // namespace pellmark
