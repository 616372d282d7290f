// What a dashboard banner shows, and the extension's and the daemon's
// banner values. Colours are named, so the UI resolves them for the
// current appearance.
#pragma once

#include <string>

#include "app/lifecycle/ExtensionStatus.hpp"

namespace pellmark {

enum class BannerColor { clear, systemOrange, systemBlue, systemRed };

struct BannerDisplayable {
    bool isVisible = false;
    std::string iconSymbolName;
    BannerColor iconTintColor = BannerColor::clear;
    std::string title;
    std::string message;
    std::string actionTitle;
    bool operator==(const BannerDisplayable&) const = default;
};

enum class ExtensionBannerState { hidden, needsApproval, needsReboot, failed };
enum class DaemonBannerState { hidden, unavailable };

BannerDisplayable display(ExtensionBannerState state);
BannerDisplayable display(DaemonBannerState state);
// The dashboard's choice: approval, reboot and failure show; every other
// status hides the banner.
ExtensionBannerState extensionBannerState(ExtensionStatus status);

} // namespace pellmark
