// Everything known about an accessing process that rules match, tier by
// tier. Values are kept as given: an empty text or byte string is present.
#pragma once

#include <optional>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/policy/SignerType.hpp"

namespace pellmark {

struct ProcessIdentity {
    std::optional<Bytes> cdhash;
    std::optional<Bytes> binaryHash;
    std::optional<std::string> signingId;
    std::optional<std::string> teamId;
    std::optional<Bytes> certificateHash;
    std::optional<std::string> processPath;
    std::optional<SignerType> signerType;

    // Whether any field but the signer class is present, empty ones included.
    bool hasAnyIdentifier() const {
        return cdhash || binaryHash || signingId || teamId || certificateHash || processPath;
    }

    bool operator==(const ProcessIdentity&) const = default;
};

template <>
struct Codable<ProcessIdentity> {
    static Value encode(const ProcessIdentity& identity);
    static ProcessIdentity decode(const ValueDecoder& decoder);
};

} // namespace pellmark
