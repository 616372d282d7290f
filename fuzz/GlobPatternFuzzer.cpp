// Globs as rules carry them, compiled for the extension and matched both
// ways; the input is a glob, a NUL byte and a path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/policy/GlobMatcher.hpp"
#include "foundation/text/UnicodeNormalization.hpp"
#include "fuzz/FuzzCheck.hpp"
#include "fuzz/FuzzInput.hpp"

using namespace pellmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [glob, path] = fuzz::patternAndPath(data, size);

    const auto compiled = GlobMatcher::compilePattern(glob, false);
    (void)GlobMatcher::matchesCompiled(compiled, path);
    (void)GlobMatcher::matches(glob, path);
    (void)GlobMatcher::globCovers(glob, path);
    (void)GlobMatcher::globToRegex(glob);

    // Paths reach the matcher normalised (NFC, bytes that are not UTF-8
    // kept as they are), as the glob's text is when compiled.
    if (!glob.empty() && glob.find_first_of("*?[") == std::string_view::npos) {
        fuzz::check(GlobMatcher::matches(glob, precomposedNFC(glob)), "a glob without wildcards matches its own text");
    }
    return 0;
}
