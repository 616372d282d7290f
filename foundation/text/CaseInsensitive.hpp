// Case-insensitive tests on UTF-8 text, for names whose case does not
// matter (an ".app" bundle suffix); rule patterns meet paths
// case-sensitively and never come here. A byte-wise pass folds only the
// ASCII letters and answers without allocating for ASCII text; at the
// first byte of 0x80 or above it hands over to ICU, which compares with
// full case folding and canonical equivalence (so "É", "é" and "e" + U+0301
// are all the same text). A byte that is not UTF-8 equals only the same byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pellmark {

bool caseInsensitiveEquals(std::string_view text, std::string_view other);

// The ICU fallback compares as many characters of `text` as `prefix` has.
bool caseInsensitiveHasPrefix(std::string_view text, std::string_view prefix);

// An empty suffix is a suffix of every text.
bool caseInsensitiveHasSuffix(std::string_view text, std::string_view suffix);

// Where a case-insensitive prefix of `text` ends, in bytes, or none when
// `prefix` is no prefix of it. `prefixCharacters` is the prefix's length in
// characters, which matchers count once when they compile.
std::optional<std::size_t> caseInsensitivePrefixEnd(std::string_view text, std::string_view prefix,
                                                    std::size_t prefixCharacters);

// Where a case-insensitive suffix of `text` begins, in bytes, or none.
std::optional<std::size_t> caseInsensitiveSuffixStart(std::string_view text, std::string_view suffix,
                                                      std::size_t suffixCharacters);

} // namespace pellmark
