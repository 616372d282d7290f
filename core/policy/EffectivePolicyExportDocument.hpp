// The complete list of rules in force at one moment, as the application
// exports it to a JSON file.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/coding/Codable.hpp"
#include "core/policy/EffectivePolicyEntry.hpp"

namespace pellmark {

struct EffectivePolicyExportDocument {
    static constexpr std::int64_t currentVersion = 1;

    // Read as written; whoever reads a document decides what to do with
    // another version.
    std::int64_t version = currentVersion;
    Date exportedAt;
    std::vector<EffectivePolicyEntry> entries;

    // A document of the current version.
    static EffectivePolicyExportDocument make(std::vector<EffectivePolicyEntry> entries, Date exportedAt) {
        return {currentVersion, exportedAt, std::move(entries)};
    }

    bool operator==(const EffectivePolicyExportDocument&) const = default;
};

template <>
struct Codable<EffectivePolicyExportDocument> {
    static Value encode(const EffectivePolicyExportDocument& document);
    static EffectivePolicyExportDocument decode(const ValueDecoder& decoder);
};

} // namespace pellmark
