// The key of the rule engine's decision cache: everything an answer was
// computed from. Paths, operation and signer class always; the process's
// identity facts only while the rule set has identity rules, so that a
// binary replaced at the same path is never answered with the old binary's
// decision.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/FileOperation.hpp"
#include "core/policy/SignerType.hpp"

namespace pellmark {

// The identity facts in the order cdhash, binary hash, signing identifier,
// team identifier, certificate hash; byte strings as raw characters.
inline constexpr std::size_t decisionCacheIdentityFieldCount = 5;

// A key over texts owned elsewhere: what lookups are made with, so that a
// hit copies nothing.
struct DecisionCacheKeyView {
    std::string_view processPath;
    std::string_view targetPath;
    FileOperation operation = FileOperation::any;
    std::optional<SignerType> signerType;
    // Keys made without identity never equal keys made with one, even one
    // whose facts are all absent.
    bool identityKeyed = false;
    std::array<std::optional<std::string_view>, decisionCacheIdentityFieldCount> identity{};

    bool operator==(const DecisionCacheKeyView&) const = default;
};

struct DecisionCacheKeyHash {
    std::size_t operator()(const DecisionCacheKeyView& key) const noexcept;
};

// The same key owning its texts, as the cache stores it.
struct DecisionCacheKey {
    std::string processPath;
    std::string targetPath;
    FileOperation operation = FileOperation::any;
    std::optional<SignerType> signerType;
    bool identityKeyed = false;
    std::array<std::optional<std::string>, decisionCacheIdentityFieldCount> identity{};

    static DecisionCacheKey from(const DecisionCacheKeyView& view);
    DecisionCacheKeyView view() const;

    bool operator==(const DecisionCacheKey&) const = default;
};

} // namespace pellmark
