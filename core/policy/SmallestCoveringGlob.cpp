#include "core/policy/SmallestCoveringGlob.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/policy/PathNormalizer.hpp"

namespace pellmark::SmallestCoveringGlob {

namespace {

using Components = std::vector<std::string_view>;

// Splits on '/' and drops empty components, so "//a//b/" gives a and b, and "/" gives none. The
// views point into `path`, which must outlive them.
Components componentsOf(std::string_view path) {
    Components components;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::string directoryGlob(const Components& directory, std::size_t depth, std::string_view wildcard) {
    std::string glob;
    for (std::size_t i = 0; i < depth; ++i) {
        glob += '/';
        glob += directory[i];
    }
    return glob + "/" + std::string(wildcard);
}

// These checks run on the raw paths, before any normalising, and the first relative path is
// reported as given.
std::optional<Result> firstInvalid(const std::vector<std::string>& paths) {
    if (paths.empty()) return Result::empty();
    for (const std::string& path : paths) {
        if (!path.starts_with('/')) return Result::invalidPath(path);
    }
    return std::nullopt;
}

// For a non-empty list of absolute paths.
Result covering(std::vector<std::string> paths) {
    // Sorting makes equal paths adjacent so unique can drop them; for example, two copies of "/a"
    // collapse to one and come back as the exact path.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    if (paths.size() == 1) return Result::exactPath(paths.front());

    std::vector<Components> split;
    for (const std::string& path : paths) split.push_back(componentsOf(path));
    // The common depth is the smallest mismatch position against the first path. For example,
    // /a/b/c and /a/b/d give 2.
    std::size_t common = split.front().size();
    for (const Components& components : split) {
        const auto mismatch = std::mismatch(components.begin(), components.end(), split.front().begin(), split.front().end());
        common = std::min(common, static_cast<std::size_t>(mismatch.first - components.begin()));
    }
    // Paths whose first components differ, or a list containing "/" (which has no components),
    // fall back to the root-wide glob.
    if (common == 0) return Result::glob("/**");

    bool allOneLevelBelow = true;
    bool someIsTheDirectory = false;
    for (const Components& components : split) {
        allOneLevelBelow = allOneLevelBelow && components.size() == common + 1;
        someIsTheDirectory = someIsTheDirectory || components.size() == common;
    }
    // "/a/b/**" matches nothing of /a/b itself: when one path is the common
    // directory, the glob starts one level up, where it covers that path too.
    if (someIsTheDirectory) return Result::glob(directoryGlob(split.front(), common - 1, "**"));
    return Result::glob(directoryGlob(split.front(), common, allOneLevelBelow ? "*" : "**"));
}

} // namespace

Result compute(const std::vector<std::string>& paths) {
    if (std::optional<Result> invalid = firstInvalid(paths)) return *invalid;
    std::vector<std::string> normalized;
    normalized.reserve(paths.size());
    for (const std::string& path : paths) normalized.push_back(PathNormalizer::normalize(path));
    return covering(std::move(normalized));
}

Result computePreNormalized(const std::vector<std::string>& paths) {
    if (std::optional<Result> invalid = firstInvalid(paths)) return *invalid;
    // The same checks as compute, with the caller's list passed to covering unchanged.
    return covering(paths);
}

} // namespace pellmark::SmallestCoveringGlob
