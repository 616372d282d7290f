// A user's regular expression that is plain text: ASCII characters that
// stand for themselves, punctuation quoted with a backslash, at most a "^"
// before and a "$" after. Such an expression matches only a path that holds
// its text, and ICU tries it in about one step per character of the path,
// so it cannot run out of time on any path shorter than a few hundred
// thousand bytes. An index may therefore pass it over for a path that does
// not hold its text, and be sure the expression would have said no.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellmark {

struct PlainTextRegex {
    // Paths up to this length are well inside the time limit of a plain
    // expression; a longer one must still be given to the expression.
    static constexpr std::size_t maxPathLengthWithinTimeLimit = 16384;

    // The text that every path the expression matches holds, unquoted:
    // "secret\.key$" gives "secret.key". None for any other expression: one
    // with a class, a wildcard, a repetition, a group, an alternative, a
    // backslash before a letter or digit, or a character outside ASCII.
    static std::optional<std::string> textOf(std::string_view expression);
};

} // namespace pellmark
