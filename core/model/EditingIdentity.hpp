// An identity tier with its value: how rules and profiles are edited.
#pragma once

#include <optional>
#include <string>

#include "foundation/coding/Value.hpp"
#include "core/model/IdentityTier.hpp"

namespace pellmark {

struct EditingIdentity {
    IdentityTier tier = IdentityTier::path;
    std::string value;

    // The first tier, in the order team identifier, signing identifier,
    // certificate hash, path, for which a usable value is known. Texts count
    // when they are not blank and are returned untrimmed; a certificate hash
    // counts when it holds a byte. With nothing usable: the path tier with an
    // empty value.
    static EditingIdentity autoDetect(const std::optional<std::string>& teamID,
                                      const std::optional<std::string>& signingID,
                                      const std::optional<Bytes>& certHash,
                                      const std::optional<std::string>& path);

    bool operator==(const EditingIdentity&) const = default;
};

} // namespace pellmark
