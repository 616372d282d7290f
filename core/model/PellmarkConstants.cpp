/*
 * Asks the opener for the main bundle, then its short version string; either missing yields
 * "unknown".
 */
#include "core/model/PellmarkConstants.hpp"

namespace pellmark {

std::string PellmarkConstants::bundleVersion(const BundleOpener& opener) {
    if (auto bundle = opener.mainBundle()) {
        if (auto version = bundle->shortVersionString()) return *std::move(version);
    }
    return "unknown";
}

} // namespace pellmark
