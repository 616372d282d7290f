// User-perceived characters (extended grapheme clusters) of UTF-8 text.
// Pattern and path helpers count and compare these, not bytes, so that a
// letter followed by a combining mark is one character and a "*" carrying
// a combining mark is not a wildcard.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace pellmark {

// The clusters of valid UTF-8 text, in order, as views into it.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// Whether every byte of `text` is a character of its own: ASCII without
// CR LF. Such text needs no list of its clusters.
bool isOneCharacterPerByte(std::string_view text);

// Whether a character boundary lies at `offset` bytes into valid UTF-8 text;
// true at both ends.
bool isGraphemeBoundary(std::string_view text, std::size_t offset);

// Whether `text` begins (ends) with the whole characters of `affix`: the
// bytes agree and no character of `text` straddles the seam, so "e" is no
// prefix of "e" + U+0301.
inline bool hasCharacterPrefix(std::string_view text, std::string_view affix) {
    return text.starts_with(affix) && isGraphemeBoundary(text, affix.size());
}
inline bool hasCharacterSuffix(std::string_view text, std::string_view affix) {
    return text.ends_with(affix) && isGraphemeBoundary(text, text.size() - affix.size());
}

// The number of characters of valid UTF-8 text.
std::size_t characterCount(std::string_view text);

// The byte offset just after the first `count` characters; none when the
// text has fewer.
std::optional<std::size_t> offsetAfterCharacters(std::string_view text, std::size_t count);

// The byte offset at which the last `count` characters begin; none when the
// text has fewer.
std::optional<std::size_t> offsetOfLastCharacters(std::string_view text, std::size_t count);

} // namespace pellmark
