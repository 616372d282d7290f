#include "foundation/text/HexString.hpp"

#include <array>
#include <cstdint>

namespace pellmark {

namespace {

// One byte from a pair of characters, or -1.
int pairValue(char first, char second) {
    const int low = hexDigitValue(second);
    if (low < 0) return -1;
    if (first == '+') return low;
    if (first == '-') return low == 0 ? 0 : -1;
    const int high = hexDigitValue(first);
    return high < 0 ? -1 : high * 16 + low;
}

} // namespace

int hexDigitValue(char c) {
    // A table rather than comparisons: digits and letters come in no
    // predictable order, and identifiers are read by the thousand.
    static constexpr std::array<std::int8_t, 256> values = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        for (int digit = 0; digit < 10; ++digit) table['0' + digit] = static_cast<std::int8_t>(digit);
        for (int letter = 0; letter < 6; ++letter) {
            table['a' + letter] = static_cast<std::int8_t>(10 + letter);
            table['A' + letter] = static_cast<std::int8_t>(10 + letter);
        }
        return table;
    }();
    return values[static_cast<unsigned char>(c)];
}

std::string hexString(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

std::optional<Bytes> bytesFromHexString(std::string_view text) {
    // Any character outside ASCII fails its pair, so counting bytes instead
    // of characters gives the same answers.
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int value = pairValue(text[i], text[i + 1]);
        if (value < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

} // namespace pellmark
