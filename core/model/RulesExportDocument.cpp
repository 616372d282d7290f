/*
 * Builds export documents and maps them to and from keyed values under "version", "exportedAt" and
 * "rules". fromRules converts each rule through ExportableRule::fromRule and then hands the list
 * to fromExportableRules; a conversion that throws leaves no document behind.
 */
#include "core/model/RulesExportDocument.hpp"

namespace pellmark {

RulesExportDocument RulesExportDocument::fromRules(const std::vector<Rule>& rules, Date exportedAt) {
    std::vector<ExportableRule> exportable;
    // The result has exactly one entry per input rule, in input order.
    exportable.reserve(rules.size());
    for (const Rule& rule : rules) exportable.push_back(ExportableRule::fromRule(rule));
    return fromExportableRules(std::move(exportable), exportedAt);
}

RulesExportDocument RulesExportDocument::fromExportableRules(std::vector<ExportableRule> rules, Date exportedAt) {
    // The version is always currentVersion here, whatever the rules came from.
    return RulesExportDocument{.version = currentVersion, .exportedAt = exportedAt, .rules = std::move(rules)};
}

Value Codable<RulesExportDocument>::encode(const RulesExportDocument& document) {
    return KeyedEncoder()
        .encode("version", document.version)
        .encode("exportedAt", document.exportedAt)
        .encode("rules", document.rules)
        .finish();
}

RulesExportDocument Codable<RulesExportDocument>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return RulesExportDocument{
        .version = keyed.decode<std::int64_t>("version"),
        .exportedAt = keyed.decode<Date>("exportedAt"),
        .rules = keyed.decode<std::vector<ExportableRule>>("rules"),
    };
}

} // namespace pellmark
