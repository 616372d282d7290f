// One bucket of a tier's candidate index: the rules that can apply to an
// access of one operation by a process of one signer class (or of unknown
// class). Buckets are addressed by a dense index, so a tier's buckets are a
// plain array.
#pragma once

#include <cstddef>
#include <optional>

#include "core/model/FileOperation.hpp"
#include "core/policy/SignerType.hpp"

namespace pellmark {

struct CandidateRuleBucketKey {
    // Three operations times the five signer classes and "unknown".
    static constexpr std::size_t bucketCount = 3 * 6;

    FileOperation operation = FileOperation::any;
    std::optional<SignerType> signerType;

    constexpr std::size_t index() const {
        const std::size_t signer = signerType ? static_cast<std::size_t>(*signerType) + 1 : 0;
        return static_cast<std::size_t>(operation) * 6 + signer;
    }

    // The inverse of index().
    static constexpr CandidateRuleBucketKey at(std::size_t index) {
        const std::size_t signer = index % 6;
        return CandidateRuleBucketKey{
            static_cast<FileOperation>(index / 6),
            signer == 0 ? std::nullopt : std::optional<SignerType>(static_cast<SignerType>(signer - 1))};
    }

    bool operator==(const CandidateRuleBucketKey&) const = default;
};

} // namespace pellmark
