/*
 * Converts fixed-size digests to and from hexadecimal, and computes SHA-256 and the code-directory
 * hash taken from it.
 */
#include "platform/security/Digest.hpp"

#include <algorithm>

#include <openssl/evp.h>

namespace pellmark {

namespace {

// -1 marks a character that is not a hexadecimal digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string hexText(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // High nibble first: byte 0xa5 gives 'a' then '5'.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> digestFromHex(std::string_view text) {
    // Length is checked before any character. For N = 2, "abc" fails at once and "0aFF" gives
    // {0x0a, 0xff}.
    if (text.size() != N * 2) return std::nullopt;
    std::array<std::uint8_t, N> digest{};
    for (std::size_t i = 0; i < N; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

// The template is defined only in this file, so these two sizes are the only ones other files can
// use.
template std::optional<Sha256Digest> digestFromHex<32>(std::string_view);
template std::optional<Md5Digest> digestFromHex<16>(std::string_view);

CdHash cdHashOf(const Sha256Digest& binaryHash) {
    CdHash cdhash{};
    // Copies only as many leading bytes as CdHash holds, 20 of the 32.
    std::copy_n(binaryHash.begin(), cdhash.size(), cdhash.begin());
    return cdhash;
}

Sha256Digest sha256Of(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

} // namespace pellmark
