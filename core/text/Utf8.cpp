/*
 * Checks UTF-8 text one sequence at a time and rewrites ill-formed input. wellFormedLength reads a
 * lead byte to find the sequence length and the allowed range of the second byte. isValidUtf8 and
 * sanitizeUtf8 both walk the text with it. When a sequence is ill-formed, sanitizeUtf8 replaces
 * only the byte at which it starts.
 */
#include "core/text/Utf8.hpp"

#include <cstdint>

namespace pellmark {

namespace {

// Length of the well-formed sequence at text[i], or 0 when it is ill-formed
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t wellFormedLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t length = 0;
    // Every continuation byte lies in 0x80..0xBF; only the second byte's range is narrowed, and
    // only for the lead bytes handled below.
    std::uint8_t low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // E0 with a second byte below A0 would be an overlong form of a value under U+0800, and ED
        // with one above 9F would encode U+D800..U+DFFF.
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        // F0 with a second byte below 90 would be an overlong form of a value under U+10000, and
        // F4 with one above 8F would exceed U+10FFFF.
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is ill-formed, so only its lead byte gets
    // replaced.
    if (i + length > text.size()) return 0;
    const std::uint8_t b1 = byte(i + 1);
    if (b1 < low || b1 > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        const std::uint8_t b = byte(i + k);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return length;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = wellFormedLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    // Valid input is copied as it is, so the common case costs one scan and a copy.
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = wellFormedLength(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            // One byte is consumed per replacement: E2 28 A1 becomes U+FFFD, then "(", then U+FFFD
            // for the lone A1.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

} // namespace pellmark
