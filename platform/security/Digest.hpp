// Fixed-size digests the signature layer hands out, and their hexadecimal text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pellmark {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Md5Digest = std::array<std::uint8_t, 16>;
// A code-directory hash on Linux: the first 20 bytes of the file's SHA-256.
using CdHash = std::array<std::uint8_t, 20>;

// Lower-case hexadecimal, two digits a byte.
std::string hexText(std::span<const std::uint8_t> bytes);

// Reads exactly N bytes of hexadecimal text (either case); nothing on any
// other length or character.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> digestFromHex(std::string_view text);

extern template std::optional<Sha256Digest> digestFromHex<32>(std::string_view);
extern template std::optional<Md5Digest> digestFromHex<16>(std::string_view);

CdHash cdHashOf(const Sha256Digest& binaryHash);

Sha256Digest sha256Of(std::span<const std::uint8_t> bytes);

} // namespace pellmark
