/*
 * Classifies white space by tab, the listed line breaks and ICU's space-separator category. Both
 * trim functions go through one scanner, trimWhere, with different predicates, and return views
 * into the caller's text.
 */
#include "foundation/text/Whitespace.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace pellmark {

bool isHorizontalWhitespace(char32_t codePoint) {
    return codePoint == U'\t' || u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t codePoint) {
    switch (codePoint) {
    case U'\n': case U'\v': case U'\f': case U'\r': case U'\u0085': case U'\u2028': case U'\u2029':
        return true;
    default:
        return isHorizontalWhitespace(codePoint);
    }
}

namespace {

std::string_view trimWhere(std::string_view text, bool (*isTrimmed)(char32_t)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());

    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        // A negative c marks an ill-formed sequence, and trimming stops there, so such bytes are
        // never removed from either end.
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c))) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        // Using start as the lower bound keeps the backward scan out of the trimmed prefix, so a
        // text of only blanks gives an empty view.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

} // namespace

std::string_view trimHorizontalWhitespace(std::string_view text) { return trimWhere(text, isHorizontalWhitespace); }

std::string_view trimWhitespaceAndNewlines(std::string_view text) { return trimWhere(text, isWhitespaceOrNewline); }

} // namespace pellmark
