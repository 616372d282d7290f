/*
 * Finds the rule behind a decision and the alert mode in force for it. match tries the stored path
 * rules first and scans the applied protection packs only when that fails. Each path builds the
 * reference alerts group under and passes the rule's own mode to effectiveMode, which an override
 * row keyed by the reference's storage key can replace.
 */
#include "daemon/alerts/AlertRuleLookup.hpp"

#include <algorithm>
#include <cctype>

#include "core/policy/ProtectionPackCatalog.hpp"
#include "core/policy/ProtectionPackDescriptor.hpp"
#include "daemon/database/AppliedProtectionPackRecord.hpp"
#include "daemon/database/PathRuleRecord.hpp"
#include "daemon/database/RecordPersistence.hpp"
#include "daemon/database/Sql.hpp"

namespace pellmark::AlertRuleLookup {

namespace {

std::string lowercased(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// User-made, pack-seeded and managed rules are all referenced as user
// rules; built-in ones by their id in lower case.
std::optional<RuleReference> referenceOfStoredRule(const PathRuleRecord& row) {
    // Even a built-in rule's id must parse as a UUID. A source other than the four handled gives
    // no reference.
    const auto id = UUID::fromString(row.id);
    if (!id) return std::nullopt;
    // The reference is built from the lower-cased id text, so ids that differ only in letter case
    // give the same system reference.
    if (row.source == "system") return RuleReference::systemRule(lowercased(row.id));
    if (row.source == "user" || row.source == "pack" || row.source == "mdm") return RuleReference::userRule(*id);
    return std::nullopt;
}

std::optional<AlertRuleMatch> storedRuleMatch(SQLite::Database& db, const UUID& ruleID) {
    const auto row = records::fetchOne<PathRuleRecord>(db, ruleID.uuidString());
    if (!row) return std::nullopt;
    const auto reference = referenceOfStoredRule(*row);
    if (!reference) return std::nullopt;
    const auto pathRule = row->toPathRule();
    if (!pathRule) return std::nullopt;
    Rule rule = pathRule->toRule();
    const RuleAlertMode mode = effectiveMode(db, *reference, rule.alertMode);
    return AlertRuleMatch{std::move(rule), *reference, mode};
}

std::optional<AlertRuleMatch> packRuleMatch(SQLite::Database& db, const UUID& ruleID) {
    // Each call compiles every applied pack again until one yields the id.
    for (const AppliedProtectionPackRecord& row : records::fetchAll<AppliedProtectionPackRecord>(db)) {
        const auto pack = row.toAppliedProtectionPack();
        if (!pack) continue;
        const ProtectionPackDescriptor* descriptor = ProtectionPackCatalog::descriptor(pack->packID);
        if (descriptor == nullptr) continue;
        std::vector<ProtectionPackCompiledRuleRow> compiled;
        try {
            compiled = descriptor->makeCompiledRuleRows(pack->materializedTargetPath, RuleSource::pack,
                                                        pack->createdAt, pack->updatedAt);
        } catch (const std::exception&) {
            // A pack that fails to compile is passed over, and the search continues with the next
            // pack.
            continue; // a pack that cannot be compiled holds no rule to find
        }
        for (ProtectionPackCompiledRuleRow& compiledRow : compiled) {
            // The first compiled rule with the id, in the first pack that has it, wins.
            if (compiledRow.rule.id != ruleID) continue;
            // The reference names the pack, the applied pack and the rule definition, so an
            // override applies to that definition only.
            auto reference = RuleReference::protectionPackRule(pack->packID, pack->id, compiledRow.ruleDefinitionID);
            const RuleAlertMode mode = effectiveMode(db, reference, compiledRow.defaultAlertMode);
            return AlertRuleMatch{std::move(compiledRow.rule), std::move(reference), mode};
        }
    }
    return std::nullopt;
}

} // namespace

RuleAlertMode effectiveMode(SQLite::Database& db, const RuleReference& reference, RuleAlertMode fallback) {
    const auto text = sql::fetchText(db, "SELECT alert_mode FROM rule_alert_overrides WHERE rule_reference_key = ?",
                                     {reference.storageKey()});
    // No override row keeps the fallback.
    if (!text) return fallback;
    return enumFromRaw<RuleAlertMode>(*text).value_or(fallback);
}

std::optional<AlertRuleMatch> match(SQLite::Database& db, const UUID& ruleID) {
    if (auto stored = storedRuleMatch(db, ruleID)) return stored;
    return packRuleMatch(db, ruleID);
}

} // namespace pellmark::AlertRuleLookup
