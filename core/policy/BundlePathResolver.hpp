// From a process's executable path to the application bundle that holds it
// and a name to show for it. A bundle is a folder whose name ends in ".app"
// (any letter case); a program outside one stands for itself. Nothing here
// fails: unusable input comes back unchanged or yields a name taken from the
// path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bundle/BundleOpener.hpp"

namespace pellmark::BundlePathResolver {

bool isAppBundle(std::string_view path);

// The outermost bundle in the path, its extension written ".app"; the path
// itself when it is a bundle or lies in none.
std::string resolve(std::string_view executablePath);

// The last path component; for a bundle, the last piece of the signing
// identifier when one is given, else the component without ".app".
std::string extractDisplayNameFromPath(std::string_view path, const std::optional<std::string>& signingID);

// "CFBundleDisplayName", then "CFBundleName" from the bundle's Info.plist
// (non-empty texts only), else the name from the path.
std::string extractDisplayName(const std::string& bundlePath, const std::optional<std::string>& signingID,
                               const BundleOpener& opener);

// The name from the path of the bundle that holds the executable.
std::string displayName(std::string_view executablePath, const std::optional<std::string>& signingID);

// displayName cut to `maxLength` characters, the last three of them "...".
// Throws std::invalid_argument when maxLength is below 3.
std::string truncatedDisplayName(std::string_view executablePath, const std::optional<std::string>& signingID,
                                 std::size_t maxLength);

// A path inside the home directory of the user the process runs as, with
// that directory written "~"; any other path unchanged.
std::string abbreviateWithTilde(std::string_view path);
// The same for a given home directory. Only whole components count:
// "/home/al" is not the home of "/home/alice/x".
std::string abbreviateWithTilde(std::string_view path, std::string_view homeDirectory);

} // namespace pellmark::BundlePathResolver
