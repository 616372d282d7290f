/*
 * Checks, repairs and converts UTF-8 through one test, wellFormedLength, which every other
 * function here calls at each position to choose between a whole well-formed sequence and a single
 * byte. Depending on the caller, that single byte is kept, replaced or escaped. mapWellFormedRuns
 * splits text into runs between such bytes, and the UTF-16 conversion turns each such byte into a
 * lone surrogate that escapedByte maps back.
 */
#include "foundation/text/Utf8.hpp"

#include <cstdint>

namespace pellmark {

namespace {

// Ill-formed bytes are always 0x80 or above, because lower bytes are one-byte sequences, so
// escaped units lie in 0xDC80 to 0xDCFF.
constexpr char16_t escapeBase = 0xDC00;

} // namespace

// The caller must keep i below text.size(). The narrowed second-byte ranges reject overlong forms,
// surrogates and values above U+10FFFF; for example, ED A0 80 gives 0 because A0 is above the 0x9F
// limit for ED.
std::size_t wellFormedLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text gives 0, so callers treat its lead byte as
    // ill-formed and then look at the following bytes one at a time.
    if (i + length > text.size()) return 0;
    const std::uint8_t b1 = byte(i + 1);
    if (b1 < low || b1 > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        const std::uint8_t b = byte(i + k);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return length;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = wellFormedLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = wellFormedLength(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            // There is one U+FFFD per ill-formed byte, so a trailing E2 9C gives two, because 9C
            // alone starts no sequence.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string mapWellFormedRuns(std::string_view bytes,
                              const std::function<void(std::string& out, std::string_view run)>& appendMapped) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = wellFormedLength(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        // The pending run is flushed before the raw byte so the output keeps the input order, and
        // an empty run is never passed; "a\xFFb" gives appendMapped("a"), then FF, then
        // appendMapped("b").
        if (i > runStart) appendMapped(out, bytes.substr(runStart, i - runStart));
        out += bytes[i++];
        runStart = i;
    }
    if (runStart < bytes.size()) appendMapped(out, bytes.substr(runStart));
    return out;
}

void appendUtf16KeepingInvalidBytes(std::u16string& units, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = wellFormedLength(bytes, i);
        const auto b0 = static_cast<std::uint8_t>(bytes[i]);
        if (length == 0) {
            units.push_back(escapedUnit(bytes[i]));
            ++i;
            continue;
        }
        // The lead byte keeps its low 7 - length bits, so C3 A9 becomes (0x03 << 6) | 0x29 =
        // U+00E9.
        char32_t code = length == 1 ? b0 : b0 & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<std::uint8_t>(bytes[i + k]) & 0x3F);
        i += length;
        // U+1F600 becomes 0xF600 after the subtraction, giving D83D then DE00. A pair's low half
        // can also fall in DC80 to DCFF, so escapedByte only applies to units not preceded by a
        // high surrogate.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
}

std::u16string utf16KeepingInvalidBytes(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    appendUtf16KeepingInvalidBytes(units, bytes);
    return units;
}

char16_t escapedUnit(char byte) { return static_cast<char16_t>(escapeBase + static_cast<std::uint8_t>(byte)); }

std::optional<char> escapedByte(char16_t unit) {
    // Only bytes of 0x80 and above can be ill-formed.
    if (unit < escapeBase + 0x80 || unit > escapeBase + 0xFF) return std::nullopt;
    return static_cast<char>(unit - escapeBase);
}

} // namespace pellmark
