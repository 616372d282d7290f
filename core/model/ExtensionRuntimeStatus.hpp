// Whether the extension's file-access client is running, as the extension
// reports it to the daemon and the daemon hands it on to the application.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class ExtensionRuntimeStatus { unknown, ready, fullDiskAccessNotGranted, startupFailed };

// The one status that needs the user's action in the setup wizard.
constexpr bool requiresSetupWizard(ExtensionRuntimeStatus status) {
    return status == ExtensionRuntimeStatus::fullDiskAccessNotGranted;
}

template <>
struct RawTextEnum<ExtensionRuntimeStatus> {
    static constexpr std::string_view typeName = "ExtensionRuntimeStatus";
    static constexpr std::array cases{
        std::pair{ExtensionRuntimeStatus::unknown, std::string_view("unknown")},
        std::pair{ExtensionRuntimeStatus::ready, std::string_view("ready")},
        std::pair{ExtensionRuntimeStatus::fullDiskAccessNotGranted, std::string_view("fullDiskAccessNotGranted")},
        std::pair{ExtensionRuntimeStatus::startupFailed, std::string_view("startupFailed")},
    };
};

} // namespace pellmark
