/*
 * Finds where a glob's bracket class ends and compiles the class text as a case-sensitive,
 * whole-text ICU expression. Membership of ASCII code points comes from a 128-entry table, filled
 * at construction by matching each one. Any other code point is answered by matching its UTF-8
 * form against the expression.
 */
#include "core/policy/GlobCharacterClass.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/text/Utf8.hpp"

namespace pellmark {

namespace {

// A lone surrogate that stands for a byte starting no well-formed sequence
// (see CompiledGlob) reaches the expression as that byte.
std::string utf8(char32_t codePoint) {
    // Code points above 0xFFFF skip the escaped-byte test and are always encoded as UTF-8.
    if (codePoint <= 0xFFFF) {
        if (const std::optional<char> byte = escapedByte(static_cast<char16_t>(codePoint))) return std::string(1, *byte);
    }
    // The buffer holds the longest UTF-8 sequence, which U8_APPEND_UNSAFE needs because it does
    // not check bounds.
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(codePoint));
    return std::string(bytes, static_cast<std::size_t>(length));
}

} // namespace

std::optional<std::size_t> GlobCharacterClass::extent(std::string_view glob) {
    // Bytes suffice: "[", "]", "^" and "\" are ASCII and never part of a
    // longer UTF-8 sequence.
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < glob.size()) {
        const char c = glob[i];
        // Each "[" opens a level, nested ones included; a "^" and then a "]" right after it are
        // stepped over, so "[]a]" closes at its second "]" and gives 4.
        if (c == '[') {
            ++depth;
            ++i;
            if (i < glob.size() && glob[i] == '^') ++i;
            if (i < glob.size() && glob[i] == ']') ++i;
            continue;
        }
        // Outside any class a byte ends the search, so text not starting with "[" gives none at
        // its first byte.
        if (depth == 0) return std::nullopt;
        if (c == '\\') {
            // This can step past the end, in which case the loop stops and gives none.
            i += 2;
            continue;
        }
        ++i;
        // The count includes the closing "]": "[a-z]x" gives 5.
        if (c == ']' && --depth == 0) return i;
    }
    return std::nullopt;
}

GlobCharacterClass::GlobCharacterClass(std::shared_ptr<const CompiledRegex> expression)
    : expression_(std::move(expression)) {
    // Matching all 128 ASCII code points here forces ICU's compiled form into existence at
    // construction, so every class holds it from the start.
    for (char32_t c = 0; c < ascii_.size(); ++c) ascii_[c] = expression_->matches(utf8(c));
}

std::optional<GlobCharacterClass> GlobCharacterClass::compile(std::string_view set) {
    auto expression = CompiledRegex::compile(set, false, CompiledRegex::Mode::wholeText);
    if (!expression) return std::nullopt;
    return GlobCharacterClass(std::move(expression));
}

bool GlobCharacterClass::contains(char32_t codePoint) const {
    // Code points below 128 never reach ICU; a match that times out counts as not a member, since
    // matches reads a timeout as no match.
    if (codePoint < ascii_.size()) return ascii_[codePoint];
    return expression_->matches(utf8(codePoint));
}

} // namespace pellmark
