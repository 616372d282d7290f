#include "core/policy/ProtectionPackTarget.hpp"

#include "core/policy/PathNormalizer.hpp"

namespace pellmark {

bool startsAtHome(std::string_view path) { return path == "~" || path.starts_with("~/"); }

std::string expandingHomeTilde(std::string_view path, std::string_view homeDirectory) {
    if (!startsAtHome(path)) return std::string(path);
    return std::string(homeDirectory) + std::string(path.substr(1));
}

std::string ProtectionPackTarget::materialize(std::string_view homeDirectory) const {
    return PathNormalizer::normalizeLexically(expandingHomeTilde(materializedBasePath, homeDirectory)) + suffix;
}

} // namespace pellmark
