// Opens bundles by path, and the bundle of the running program.
#pragma once

#include <optional>
#include <string>

#include "platform/bundle/Bundle.hpp"

namespace pellmark {

class BundleOpener {
public:
    virtual ~BundleOpener() = default;

    // Nothing when no folder exists at the path.
    virtual std::optional<Bundle> open(const std::string& path) const = 0;
    // The bundle of the running program, read afresh on every call.
    virtual std::optional<Bundle> mainBundle() const = 0;
};

} // namespace pellmark
