// The compact description of the accessing process that every activity
// event carries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/policy/SignerType.hpp"

namespace pellmark {

// Equality compares all five fields in order, so two records differ when only one of them carries
// an optional value.
struct ProcessInfo {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    std::optional<std::string> signingId;
    std::optional<std::string> teamId;
    std::optional<SignerType> signerType;

    bool operator==(const ProcessInfo&) const = default;
};

template <>
struct Codable<ProcessInfo> {
    static Value encode(const ProcessInfo& info);
    static ProcessInfo decode(const ValueDecoder& decoder);
};

} // namespace pellmark

// Declared outside the namespace so ProcessInfo can serve as a key in std::unordered containers.
template <>
struct std::hash<pellmark::ProcessInfo> {
    std::size_t operator()(const pellmark::ProcessInfo& info) const noexcept;
};
