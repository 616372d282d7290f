// Canonical composition (NFC) of UTF-8 text: the same path spelt with a
// precomposed letter or with a letter and a combining mark becomes one text.
#pragma once

#include <string>
#include <string_view>

namespace pellmark {

std::string precomposedNFC(std::string_view text);

// Bytes that may not be UTF-8 (a path, a pattern) as composed text: every
// ill-formed sequence becomes U+FFFD first, as sanitizeUtf8 does.
std::string sanitizedNFC(std::string_view bytes);

} // namespace pellmark
