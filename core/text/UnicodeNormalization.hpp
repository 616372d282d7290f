// Canonical composition (NFC) of UTF-8 text: the same path spelt with a
// precomposed letter or with a letter and a combining mark becomes one text.
#pragma once

#include <string>
#include <string_view>

namespace pellmark {

std::string precomposedNFC(std::string_view text);

} // namespace pellmark
