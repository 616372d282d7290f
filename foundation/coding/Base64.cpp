/*
 * Converts bytes to and from base64 text with "=" padding. encode packs each three bytes into a
 * 24-bit number and writes four six-bit alphabet indices. decode reverses this through sextet, and
 * it rejects a bad length, an unknown character, or padding in the wrong place.
 */
#include "foundation/coding/Base64.hpp"

namespace pellmark::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for any character outside the alphabet, "=" included, and decode treats that as
// failure.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string encode(const Bytes& bytes) {
    std::string text;
    // Four characters for each started group of three bytes: 5 bytes reserve (5+2)/3*4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        text += alphabet[(n >> 6) & 63];
        text += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte, 0x4D, gives n = 0x4D0000, so the indices are 19 and 16 and the output is
    // "TQ==".
    if (rest == 1) {
        const unsigned n = bytes[i] << 16;
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        text += "==";
    } else if (rest == 2) {
        const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        text += alphabet[(n >> 6) & 63];
        text += '=';
    }
    return text;
}

std::optional<Bytes> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int s[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // "=" is accepted only in the last group, at position 2 or 3. So "A===" fails through
            // sextet.
            if (c == '=' && last && k >= 2) {
                s[k] = 0;
                ++padding;
                continue;
            }
            // A data character after "=", as in "AB=C", is refused.
            if (padding > 0) return std::nullopt; // data after padding
            s[k] = sextet(c);
            if (s[k] < 0) return std::nullopt;
        }
        const unsigned n = (s[0] << 18) | (s[1] << 12) | (s[2] << 6) | s[3];
        bytes.push_back(static_cast<std::uint8_t>(n >> 16));
        // One "=" yields two bytes, and two "=" yield one.
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(n));
    }
    return bytes;
}

} // namespace pellmark::base64
