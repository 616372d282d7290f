// What a verified signature tells about a program.
#pragma once

#include <optional>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/policy/SignerType.hpp"

namespace pellmark {

struct SignatureInfo {
    std::optional<std::string> signingId;
    std::optional<std::string> teamId;
    std::optional<std::string> bundleId;
    std::optional<Bytes> cdHash;
    // SHA-256 of the leaf certificate, 32 bytes when present.
    std::optional<Bytes> certificateHash;
    SignerType signerType = SignerType::unsigned_;

    bool operator==(const SignatureInfo&) const = default;
};

template <>
struct Codable<SignatureInfo> {
    static Value encode(const SignatureInfo& info);
    static SignatureInfo decode(const ValueDecoder& decoder);
};

} // namespace pellmark
