// Linux file names are bytes, not text. Everywhere a byte string enters the
// system as text (paths from the kernel, /proc, the file system) it passes
// through sanitizeUtf8 once: every ill-formed sequence becomes U+FFFD, so a
// single odd file name can never make an encoder fail and drop a batch.
#pragma once

#include <string>
#include <string_view>

namespace pellmark {

bool isValidUtf8(std::string_view bytes);
// The text unchanged when it is valid UTF-8; otherwise every byte that
// starts no well-formed sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

} // namespace pellmark
