/*
 * Turns a process's executable path into the path of its outermost ".app" bundle, derives a name
 * to show from it, and shortens paths under a home directory to "~". resolve feeds displayName,
 * which feeds truncatedDisplayName. extractDisplayName first tries the names of an opened bundle,
 * then falls back to the same path-based naming. Characters are counted and cut with the
 * grapheme-cluster helpers rather than by bytes.
 */
#include "core/policy/BundlePathResolver.hpp"

#include <stdexcept>

#include "core/policy/HomeDirectory.hpp"
#include "foundation/text/CaseInsensitive.hpp"
#include "foundation/text/GraphemeClusters.hpp"

namespace pellmark::BundlePathResolver {

namespace {

constexpr std::string_view appExtension = ".app";

// Trailing slashes are dropped first, so "/a/b.app/" yields "b.app"; a path of slashes only
// shrinks to "/" and is returned as is, and an empty path gives an empty component.
std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    if (path == "/") return path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Trailing dots are ignored, so "a.b.Tool." gives "Tool"; an empty identifier, or one of dots
// only, gives none, and the caller then falls back to the folder name.
std::optional<std::string_view> lastIdentifierPiece(const std::optional<std::string>& signingID) {
    if (!signingID) return std::nullopt;
    std::string_view rest = *signingID;
    while (rest.ends_with('.')) rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    const std::size_t dot = rest.rfind('.');
    return dot == std::string_view::npos ? rest : rest.substr(dot + 1);
}

// Treats an empty bundle name like a missing one, so extractDisplayName moves on to its next
// source.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

} // namespace

bool isAppBundle(std::string_view path) { return caseInsensitiveHasSuffix(path, appExtension); }

std::string resolve(std::string_view executablePath) {
    if (isAppBundle(executablePath)) return std::string(executablePath);
    constexpr std::string_view marker = ".app/";
    // Tries each "." in turn and checks, case-insensitively, whether ".app/" starts there; the
    // first hit is the outermost bundle. "/Applications/X.APP/Contents/MacOS/x" gives
    // "/Applications/X.app", with the extension rewritten in lower case.
    for (std::size_t at = executablePath.find('.'); at != std::string_view::npos; at = executablePath.find('.', at + 1)) {
        if (caseInsensitivePrefixEnd(executablePath.substr(at), marker, marker.size())) {
            return std::string(executablePath.substr(0, at)) + std::string(appExtension);
        }
    }
    return std::string(executablePath);
}

std::string extractDisplayNameFromPath(std::string_view path, const std::optional<std::string>& signingID) {
    const std::string_view component = lastPathComponent(path);
    if (!isAppBundle(component)) return std::string(component);
    if (const std::optional<std::string_view> piece = lastIdentifierPiece(signingID)) return std::string(*piece);
    // Drops the last four characters; when the helper gives no offset, value_or(0) leaves an empty
    // name.
    const std::size_t extensionStart = offsetOfLastCharacters(component, appExtension.size()).value_or(0);
    return std::string(component.substr(0, extensionStart));
}

std::string extractDisplayName(const std::string& bundlePath, const std::optional<std::string>& signingID,
                               const BundleOpener& opener) {
    // When the opener yields no bundle, or both of its names are empty, the name comes from the
    // path alone.
    if (const std::optional<Bundle> bundle = opener.open(bundlePath)) {
        if (auto name = nonEmpty(bundle->displayName())) return *name;
        if (auto name = nonEmpty(bundle->name())) return *name;
    }
    return extractDisplayNameFromPath(bundlePath, signingID);
}

std::string displayName(std::string_view executablePath, const std::optional<std::string>& signingID) {
    return extractDisplayNameFromPath(resolve(executablePath), signingID);
}

std::string truncatedDisplayName(std::string_view executablePath, const std::optional<std::string>& signingID,
                                 std::size_t maxLength) {
    constexpr std::string_view ellipsis = "...";
    if (maxLength < ellipsis.size()) throw std::invalid_argument("maxLength must be at least 3");
    const std::string name = displayName(executablePath, signingID);
    // With maxLength 8, "Terminal Helper" (15 characters) keeps 5 of them and becomes "Termi...",
    // exactly 8; maxLength 3 leaves just "...".
    if (characterCount(name) <= maxLength) return name;
    const std::size_t kept = offsetAfterCharacters(name, maxLength - ellipsis.size()).value_or(0);
    return name.substr(0, kept) + std::string(ellipsis);
}

std::string abbreviateWithTilde(std::string_view path) {
    const std::optional<std::string>& home = currentUserHomeDirectory();
    return home ? abbreviateWithTilde(path, *home) : std::string(path);
}

std::string abbreviateWithTilde(std::string_view path, std::string_view homeDirectory) {
    if (homeDirectory.empty()) return std::string(path);
    std::string_view home = homeDirectory;
    while (home.ends_with('/')) home.remove_suffix(1);
    if (path == homeDirectory || (!home.empty() && path == home)) return "~";
    if (path.starts_with(home) && path.size() > home.size() && path[home.size()] == '/') {
        std::string abbreviated(1, '~');
        return abbreviated.append(path.substr(home.size()));
    }
    return std::string(path);
}

} // namespace pellmark::BundlePathResolver
