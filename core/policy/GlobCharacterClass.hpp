// One "[...]" of a glob: a set of characters in ICU's set syntax ("[a-z]",
// "[^x]", "[[:alpha:]]", "[\p{L}]"), tested against one character at a time.
//
// ICU reads the set; the glob matcher never hands it more than one
// character, so no backtracking can happen. Membership of the ASCII
// characters is worked out once when the class is compiled, so ASCII paths
// never reach ICU when they are matched. Immutable once compiled; copies
// share the expression and may be used from any number of threads.
#pragma once

#include <bitset>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "core/policy/CompiledRegex.hpp"

namespace pellmark {

class GlobCharacterClass {
public:
    // The number of bytes of the class that begins `glob` (with its "["),
    // as ICU delimits a set: a "]" right after the opening "[" or "[^" is a
    // member, a backslash takes the next character as it is, and nested
    // sets ("[[:alpha:]]", "[a-z&&[^m]]") close with their own "]". None
    // when the class never closes.
    static std::optional<std::size_t> extent(std::string_view glob);

    // None when ICU does not accept `set` (the whole "[...]" text).
    static std::optional<GlobCharacterClass> compile(std::string_view set);

    bool contains(char32_t codePoint) const;

private:
    explicit GlobCharacterClass(std::shared_ptr<const CompiledRegex> expression);

    std::bitset<128> ascii_;
    std::shared_ptr<const CompiledRegex> expression_;
};

} // namespace pellmark
