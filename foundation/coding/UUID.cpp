/*
 * Creates, parses and prints 16-byte identifiers: random() and version5() fill the bytes and then
 * stamp the version and variant bits, while fromString() and uuidString() convert to and from the
 * hyphenated 8-4-4-4-12 text.
 */
#include "foundation/coding/UUID.hpp"

#include "foundation/coding/RandomBytes.hpp"
#include "foundation/text/HexString.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <stdexcept>

namespace pellmark {

namespace {

// Offsets of the four hyphens in the 36-character text.
bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

} // namespace

UUID UUID::random() {
    Storage bytes{};
    fillRandomBytes(bytes);
    // The top four bits of byte 6 carry the version (4 here), and the top two bits of byte 8 the
    // variant (binary 10); all other bits stay random.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

UUID UUID::version5(const UUID& namespaceId, std::string_view name) {
    std::string input(reinterpret_cast<const char*>(namespaceId.bytes_.data()), namespaceId.bytes_.size());
    input.append(name);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &digestLength, EVP_sha1(), nullptr) != 1) {
        throw std::runtime_error("SHA-1 is not available");
    }

    Storage bytes{};
    // SHA-1 gives 20 bytes; only the first 16 are kept before stamping version 5 and the variant.
    std::memcpy(bytes.data(), digest, bytes.size());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Storage bytes{};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Each byte comes from two hex digits, high first: "5E" gives 5 * 16 + 14 = 94; a negative
        // digit value rejects the whole text.
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0 || isHyphenPosition(i + 1)) return std::nullopt;
        bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 layout.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

} // namespace pellmark

std::size_t std::hash<pellmark::UUID>::operator()(const pellmark::UUID& id) const noexcept {
    std::size_t h = 0;
    // Reads one machine word from the start and one from byte 8, and scales the second by a fixed
    // constant before the xor.
    std::memcpy(&h, id.bytes().data(), sizeof h);
    std::size_t tail = 0;
    std::memcpy(&tail, id.bytes().data() + 8, sizeof tail);
    return h ^ (tail * 0x9E3779B97F4A7C15ULL);
}
