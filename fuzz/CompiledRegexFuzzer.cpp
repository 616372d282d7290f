// Regular expressions as rules carry them, compiled and matched under the
// time limit; the input is an option byte, the expression, a NUL byte and
// a path.
#include <cstddef>
#include <cstdint>

#include "core/policy/CompiledRegex.hpp"
#include "core/policy/GlobMatcher.hpp"
#include "fuzz/FuzzInput.hpp"

using namespace pellmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool caseInsensitive = (data[0] & 1) != 0;
    const auto mode = (data[0] & 2) != 0 ? CompiledRegex::Mode::wholeText : CompiledRegex::Mode::search;
    const auto [expression, path] = fuzz::patternAndPath(data + 1, size - 1);

    if (const auto regex = CompiledRegex::compile(expression, caseInsensitive, mode)) (void)regex->matches(path);
    (void)GlobMatcher::matchesRegex(expression, path);
    (void)GlobMatcher::matchesCompiled(GlobMatcher::compilePattern(expression, true), path);
    return 0;
}
