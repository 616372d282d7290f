/*
 * Maps between a home directory and a pack's concrete target path in both directions. Forward,
 * materializedTargetPath delegates to the target; backward, inferredHomeDirectory cuts the suffix
 * and the base off the end. The canonical checks require a round trip from target to home and back
 * to reproduce the target text exactly.
 */
#include "core/policy/ProtectionPackDescriptor.hpp"

#include <filesystem>
#include <system_error>

#include "core/policy/HomeDirectory.hpp"
#include "core/policy/PathNormalizer.hpp"
#include "foundation/text/GraphemeClusters.hpp"

namespace pellmark {

namespace {

// Whether resolving the symbolic links among the path's existing
// components changes its text. A path that cannot be checked counts as
// changed.
bool resolvesToItself(std::string_view path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    return !error && resolved.native() == path;
}

} // namespace

std::string ProtectionPackDescriptor::materializedTargetPath(std::string_view homeDirectory) const {
    return target.materialize(homeDirectory);
}

std::optional<std::string> ProtectionPackDescriptor::inferredHomeDirectory(std::string_view targetPath) const {
    // A base that does not start at "~", such as the system pack's "/", does not depend on the
    // target path. The running user's home is used, or an empty one when there is none.
    if (!startsAtHome(target.materializedBasePath)) return currentUserHomeDirectory().value_or("");
    std::string_view rest = targetPath;
    if (!target.suffix.empty()) {
        if (!hasCharacterSuffix(rest, target.suffix)) return std::nullopt;
        rest.remove_suffix(target.suffix.size());
    }
    // Drops only the "~", so "~/.ssh" becomes "/.ssh" and a bare "~" becomes empty.
    const std::string_view relativeBase = std::string_view(target.materializedBasePath).substr(1);
    if (!hasCharacterSuffix(rest, relativeBase)) return std::nullopt;
    rest.remove_suffix(relativeBase.size());
    return std::string(rest);
}

std::optional<std::string> ProtectionPackDescriptor::canonicalMaterializedTargetPath(std::string_view targetPath) const {
    const std::optional<std::string> home = inferredHomeDirectory(targetPath);
    if (!home) return std::nullopt;
    return materializedTargetPath(*home);
}

bool ProtectionPackDescriptor::hasCanonicalMaterializedTargetPath(std::string_view targetPath) const {
    // The path must already be normalised and must also survive the round trip through the
    // inferred home.
    if (PathNormalizer::normalize(std::string(targetPath)) != targetPath) return false;
    const std::optional<std::string> canonical = canonicalMaterializedTargetPath(targetPath);
    return canonical && *canonical == targetPath;
}

bool ProtectionPackDescriptor::hasCanonicalMaterializedTargetPath(std::string_view targetPath,
                                                                   std::string_view homeDirectory) const {
    if (PathNormalizer::normalize(std::string(targetPath)) != targetPath) return false;
    // The on-disk check comes before the comparison; a path it cannot resolve fails.
    if (!resolvesToItself(targetPath)) return false;
    return materializedTargetPath(homeDirectory) == targetPath;
}

} // namespace pellmark
