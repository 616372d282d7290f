// Linux file names are bytes, not text, and a guard decides on the bytes:
// two names that differ only in a byte that is not UTF-8 are two files, so
// nothing that matches, caches or stores a path may make them one. Paths
// therefore keep every byte, ill-formed ones included, from the kernel to
// the database. sanitizeUtf8 (each ill-formed byte becomes U+FFFD) is for
// the boundary where text leaves for a reader that needs valid text: JSON,
// logs, the screen.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pellmark {

bool isValidUtf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at bytes[offset], or 0 when
// the byte there starts none (overlong forms, surrogates and values above
// U+10FFFF included).
std::size_t wellFormedLength(std::string_view bytes, std::size_t offset);

// The text unchanged when it is valid UTF-8; otherwise every byte that
// starts no well-formed sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

// Each run of well-formed text passed through `appendMapped` (which appends
// what it makes of the run to `out`), and every byte between the runs kept
// as it is: for transformations (composition, case mapping) that are only
// defined on text.
std::string mapWellFormedRuns(std::string_view bytes,
                              const std::function<void(std::string& out, std::string_view run)>& appendMapped);

// UTF-16 of bytes that may not be UTF-8, for ICU and the property-list
// form: every byte that starts no well-formed sequence becomes the lone
// surrogate U+DC00 + byte (U+DC80 to U+DCFF), which no well-formed text
// holds. Different bytes give different units, and the bytes can be had
// back (escapedByte).
void appendUtf16KeepingInvalidBytes(std::u16string& units, std::string_view bytes);
std::u16string utf16KeepingInvalidBytes(std::string_view bytes);

// The lone surrogate that stands for a byte starting no well-formed
// sequence, and the byte such a surrogate stands for.
char16_t escapedUnit(char byte);
std::optional<char> escapedByte(char16_t unit);

} // namespace pellmark
