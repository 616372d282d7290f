// Where the extension stands with the service manager (set by the unit
// service only), and whether the installed extension runs (reported by the
// health monitor through the extension manager).
#pragma once

#include <optional>
#include <string_view>

namespace pellmark {

enum class ExtensionInstallState { notInstalled, activating, installed, deactivating, needsApproval, needsReboot, failed };
enum class ExtensionRuntimeState { unknown, verifying, running, disconnected, failed };

// The raw texts are the case names; construction is exact (case-sensitive).
std::string_view rawValue(ExtensionInstallState state);
std::optional<ExtensionInstallState> extensionInstallStateFromRaw(std::string_view text);
std::string_view rawValue(ExtensionRuntimeState state);
std::optional<ExtensionRuntimeState> extensionRuntimeStateFromRaw(std::string_view text);

} // namespace pellmark
