/*
 * Converts the install, runtime and status enums to and from their raw texts, gives the status its
 * display text, and derives the status from install and runtime state. Every lookup indexes a
 * table by the enum's numeric value.
 */
#include "app/lifecycle/ExtensionInstallState.hpp"
#include "app/lifecycle/ExtensionStatus.hpp"

#include <array>
#include <cstddef>

namespace pellmark {
namespace {

// Each table's order must follow its enum's declaration order, since the index is the enum value;
// e.g. "installed" sits at 2, matching installed.
constexpr std::array<std::string_view, 7> installTexts{"notInstalled", "activating",    "installed", "deactivating",
                                                       "needsApproval", "needsReboot", "failed"};
constexpr std::array<std::string_view, 5> runtimeTexts{"unknown", "verifying", "running", "disconnected", "failed"};
constexpr std::array<std::string_view, 8> statusTexts{"notInstalled",  "activating",  "activated",
                                                      "deactivating",  "needsApproval", "needsReboot",
                                                      "registeredNotRunning", "failed"};
// registeredNotRunning displays as "Verifying...".
constexpr std::array<std::string_view, 8> statusDisplayTexts{"Not Installed",  "Activating...", "Activated",
                                                             "Deactivating...", "Needs Approval", "Needs Reboot",
                                                             "Verifying...",   "Failed"};

// Linear scan with exact, case-sensitive comparison; e.g. "running" gives index 2, while "Running"
// or an empty text gives nullopt.
template <class Enum, std::size_t Count>
std::optional<Enum> fromRaw(const std::array<std::string_view, Count>& texts, std::string_view text) {
    for (std::size_t i = 0; i < Count; ++i) {
        if (texts[i] == text) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

} // namespace

std::string_view rawValue(ExtensionInstallState state) { return installTexts[static_cast<std::size_t>(state)]; }
std::optional<ExtensionInstallState> extensionInstallStateFromRaw(std::string_view text) {
    return fromRaw<ExtensionInstallState>(installTexts, text);
}
std::string_view rawValue(ExtensionRuntimeState state) { return runtimeTexts[static_cast<std::size_t>(state)]; }
std::optional<ExtensionRuntimeState> extensionRuntimeStateFromRaw(std::string_view text) {
    return fromRaw<ExtensionRuntimeState>(runtimeTexts, text);
}
std::string_view rawValue(ExtensionStatus status) { return statusTexts[static_cast<std::size_t>(status)]; }
std::optional<ExtensionStatus> extensionStatusFromRaw(std::string_view text) {
    return fromRaw<ExtensionStatus>(statusTexts, text);
}
std::string_view displayText(ExtensionStatus status) { return statusDisplayTexts[static_cast<std::size_t>(status)]; }

// Only installed looks at the runtime state; failed and any unlisted value fall through to failed.
ExtensionStatus deriveExtensionStatus(ExtensionInstallState install, ExtensionRuntimeState runtime) {
    switch (install) {
    case ExtensionInstallState::notInstalled: return ExtensionStatus::notInstalled;
    case ExtensionInstallState::activating: return ExtensionStatus::activating;
    case ExtensionInstallState::installed:
        return runtime == ExtensionRuntimeState::running ? ExtensionStatus::activated
                                                         : ExtensionStatus::registeredNotRunning;
    case ExtensionInstallState::deactivating: return ExtensionStatus::deactivating;
    case ExtensionInstallState::needsApproval: return ExtensionStatus::needsApproval;
    case ExtensionInstallState::needsReboot: return ExtensionStatus::needsReboot;
    case ExtensionInstallState::failed: break;
    }
    return ExtensionStatus::failed;
}

} // namespace pellmark
