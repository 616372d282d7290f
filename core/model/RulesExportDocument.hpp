// The file form of a list of user rules, for writing rules out and reading
// them in again. Decoding keeps whatever version the file holds; rejecting
// versions other than the current one is the reader's business.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/Date.hpp"
#include "core/model/ExportableRule.hpp"

namespace pellmark {

struct RulesExportDocument {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    Date exportedAt;
    std::vector<ExportableRule> rules;

    // Converts every rule, keeping the order; throws RulesExportError for a
    // rule that has no portable identity, and makes no partial document.
    static RulesExportDocument fromRules(const std::vector<Rule>& rules, Date exportedAt);
    static RulesExportDocument fromExportableRules(std::vector<ExportableRule> rules, Date exportedAt);

    bool operator==(const RulesExportDocument&) const = default;
};

template <>
struct Codable<RulesExportDocument> {
    static Value encode(const RulesExportDocument& document);
    static RulesExportDocument decode(const ValueDecoder& decoder);
};

} // namespace pellmark
