// Canonical composition (NFC) of UTF-8 text: the same path spelt with a
// precomposed letter or with a letter and a combining mark becomes one text.
#pragma once

#include <string>
#include <string_view>

namespace pellmark {

// Bytes that may not be UTF-8 (a path, a pattern) in composed form: each
// run of well-formed text is composed on its own and every byte that starts
// no well-formed sequence is kept as it is, so two names that differ in such
// a byte never become one.
std::string precomposedNFC(std::string_view bytes);

} // namespace pellmark
