/*
 * Maps each banner state to the fixed text, symbol name and colour that banner shows, and maps
 * extension status to a banner state. Hidden states give a default BannerDisplayable, with
 * isVisible false and empty strings.
 */
#include "app/lifecycle/BannerDisplayable.hpp"

namespace pellmark {

BannerDisplayable display(ExtensionBannerState state) {
    switch (state) {
    case ExtensionBannerState::needsApproval:
        // Linux: the extension's unit waits for an administrator, not for
        // System Settings.
        return {true, "person.badge.key", BannerColor::systemOrange, "Extension Needs Approval",
                "Open the service status to approve the Tolvane extension.", "Open Settings"};
    case ExtensionBannerState::needsReboot:
        return {true, "restart.circle", BannerColor::systemBlue, "Restart Required",
                "A restart is needed to complete extension installation.", "Restart Now"};
    case ExtensionBannerState::failed:
        return {true, "exclamationmark.triangle", BannerColor::systemRed, "Extension Failed",
                "The extension failed to load. Try re-activating.", "Re-activate"};
    case ExtensionBannerState::hidden: break;
    }
    // Hidden breaks out of the switch and falls through to the same empty value that any
    // out-of-range value gets.
    return {};
}

BannerDisplayable display(DaemonBannerState state) {
    // Every state other than hidden shows the one daemon banner.
    if (state == DaemonBannerState::hidden) return {};
    return {true, "bolt.horizontal.circle", BannerColor::systemRed, "Daemon Unavailable",
            "The background service is not responding. Tolvane will reconnect automatically.", "Retry Now"};
}

// Only three statuses map to a visible state; the default branch covers all the rest.
ExtensionBannerState extensionBannerState(ExtensionStatus status) {
    switch (status) {
    case ExtensionStatus::needsApproval: return ExtensionBannerState::needsApproval;
    case ExtensionStatus::needsReboot: return ExtensionBannerState::needsReboot;
    case ExtensionStatus::failed: return ExtensionBannerState::failed;
    default: return ExtensionBannerState::hidden;
    }
}

} // namespace pellmark
