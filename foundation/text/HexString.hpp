// Byte strings as lowercase hexadecimal text: the form in which certificate
// hashes are shown, edited, exported and used as identity values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/coding/Value.hpp"

namespace pellmark {

// The value of one hexadecimal digit in either case, or -1.
int hexDigitValue(char c);

// Every byte as two lowercase digits, no separators; empty for no bytes.
std::string hexString(const Bytes& bytes);

// Reads two characters per byte, digits in either case. No value for the
// empty text, a text of odd length, or any pair that is not a number in
// base 16. A pair may also be a plus sign and one digit, or "-0", as the
// integer parser that stored texts were once checked with accepts them.
std::optional<Bytes> bytesFromHexString(std::string_view text);

} // namespace pellmark
