// Horizontal white space: the tab and the Unicode space separators (the
// space, the no-break space, the em space, ...), but no line breaks.
// Identity values, team identifiers and pattern texts are tested against
// this set, so a value of only blanks counts as empty while a line break
// stays a character of its own.
#pragma once

#include <string_view>

namespace pellmark {

bool isHorizontalWhitespace(char32_t codePoint);

// The text without horizontal white space at either end.
std::string_view trimHorizontalWhitespace(std::string_view text);

// Horizontal white space and the line breaks: line feed, vertical tab,
// form feed, carriage return, next line, line and paragraph separators.
bool isWhitespaceOrNewline(char32_t codePoint);

// The text without white space or line breaks at either end.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// Empty, or nothing but horizontal white space.
inline bool isBlank(std::string_view text) { return trimHorizontalWhitespace(text).empty(); }

} // namespace pellmark
