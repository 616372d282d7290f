// User-perceived characters (extended grapheme clusters) of UTF-8 text.
// Pattern and path helpers count and compare these, not bytes, so that a
// letter followed by a combining mark is one character and a "*" carrying
// a combining mark is not a wildcard.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace pellmark {

// The clusters of valid UTF-8 text, in order, as views into it.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// Whether a character boundary lies at `offset` bytes into valid UTF-8 text;
// true at both ends.
bool isGraphemeBoundary(std::string_view text, std::size_t offset);

} // namespace pellmark
