// An applied pack with its compiled rules, as the daemon shows it to the
// application. It holds nothing of its own: the daemon fills it from the
// applied pack, the catalogue and the compiler.
#pragma once

#include <string>
#include <vector>

#include "foundation/coding/Codable.hpp"
#include "core/policy/AppliedProtectionPackSource.hpp"
#include "core/policy/CompiledProtectionPackDetailRule.hpp"

namespace pellmark {

struct CompiledProtectionPackDetail {
    UUID appliedPackID;
    std::string packID;
    std::string packTitle;
    std::string packSummary;
    std::string materializedTargetPath;
    AppliedProtectionPackSource initialSource = AppliedProtectionPackSource::setup;
    // In compilation order.
    std::vector<CompiledProtectionPackDetailRule> rules;

    const UUID& id() const { return appliedPackID; }

    bool operator==(const CompiledProtectionPackDetail&) const = default;
};

template <>
struct Codable<CompiledProtectionPackDetail> {
    static Value encode(const CompiledProtectionPackDetail& detail);
    static CompiledProtectionPackDetail decode(const ValueDecoder& decoder);
};

} // namespace pellmark
