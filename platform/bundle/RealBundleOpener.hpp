// Bundles on the file system.
//
// A bundle is a folder. Its information property list is
// <bundle>/Contents/Info.plist, or <bundle>/Info.plist for a flat bundle
// without Contents. The running program's bundle is the folder that holds
// Contents/MacOS/<executable> when the executable sits there, else the
// folder holding the executable itself.
#pragma once

#include "platform/bundle/BundleOpener.hpp"

namespace pellmark {

class RealBundleOpener final : public BundleOpener {
public:
    std::optional<Bundle> open(const std::string& path) const override;
    std::optional<Bundle> mainBundle() const override;

    // The bundle folder of an executable path, by the rule above.
    static std::string mainBundlePath(const std::string& executablePath);
};

} // namespace pellmark
