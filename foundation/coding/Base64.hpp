#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/coding/Value.hpp"

namespace pellmark::base64 {

// Standard alphabet with "=" padding, no line breaks.
std::string encode(const Bytes& bytes);
// Strict: the standard alphabet, padded to a multiple of four; anything else
// yields no value.
std::optional<Bytes> decode(std::string_view text);

} // namespace pellmark::base64
