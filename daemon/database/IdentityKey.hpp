// An application identity as profiles store it: a tier and its value (team
// identifier, signing identifier, certificate hash or path).
#pragma once

#include <functional>
#include <string>

#include "core/model/Hashing.hpp"
#include "core/model/IdentityTier.hpp"

namespace pellmark {

struct IdentityKey {
    IdentityTier tier = IdentityTier::path;
    std::string value;

    bool operator==(const IdentityKey&) const = default;
};

} // namespace pellmark

template <>
struct std::hash<pellmark::IdentityKey> {
    std::size_t operator()(const pellmark::IdentityKey& key) const noexcept {
        return pellmark::hashFields(std::string_view(pellmark::rawValue(key.tier)), key.value);
    }
};
