// Product constants shared by the three programs.
#pragma once

#include <string>
#include <string_view>

#include "platform/bundle/BundleOpener.hpp"
#include "platform/log/Logger.hpp"

namespace pellmark {

struct PellmarkConstants {
    static constexpr std::string_view logSubsystem = log::logSubsystem;
    // Posted by the daemon once its listener for the extension is up; the
    // extension then registers again.
    static constexpr std::string_view daemonExtensionListenerReadyNotification =
        "dev.dromlex.tolvane.daemon.extensionListenerReady";
    // Posted by the extension once its file-access client runs.
    static constexpr std::string_view esReadyDarwinNotification = "dev.dromlex.tolvane.extension.esReady";

    // The logger of a category under logSubsystem.
    static const log::Logger& logger(std::string_view category) { return log::logger(category); }

    // The short version string of the running program's bundle as the
    // opener finds it, read afresh on every call; "unknown" when there is no
    // bundle or no such text.
    static std::string bundleVersion(const BundleOpener& opener);
};

} // namespace pellmark
