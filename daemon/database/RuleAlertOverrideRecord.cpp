/*
 * Translates between a RuleReference plus alert mode and the flat row of rule_alert_overrides.
 * from spreads the reference into its storage key, kind text and optional id columns. columnValues
 * lists the values in columnNames order for positional binding. fromRow reads them back by name.
 */
#include "daemon/database/RuleAlertOverrideRecord.hpp"

#include "daemon/database/RowDecoding.hpp"

namespace pellmark {

namespace {

// An absent id stays NULL; a present one is stored as its UUID string.
std::optional<std::string> uuidText(const std::optional<UUID>& id) {
    if (!id) return std::nullopt;
    return id->uuidString();
}

} // namespace

// The storage key is the table's whole primary key, so two references with the same key address
// one row.
RuleAlertOverrideRecord RuleAlertOverrideRecord::from(const RuleReference& reference, RuleAlertMode alertMode,
                                                      Date createdAt, Date updatedAt) {
    return RuleAlertOverrideRecord{
        .ruleReferenceKey = reference.storageKey(),
        .ruleReferenceKind = std::string(rawValue(reference.kind)),
        .userRuleId = uuidText(reference.userRuleID),
        .packId = reference.packID,
        .appliedPackId = uuidText(reference.appliedPackID),
        .packRuleId = reference.packRuleID,
        .systemRuleId = reference.systemRuleID,
        .alertMode = std::string(rawValue(alertMode)),
        .createdAt = createdAt,
        .updatedAt = updatedAt,
    };
}

// The order must match columnNames exactly: insert and update bind by position, so swapping two
// entries writes each value into the other's column.
std::vector<SqlArgument> RuleAlertOverrideRecord::columnValues() const {
    return {ruleReferenceKey, ruleReferenceKind, userRuleId, packId,    appliedPackId,
            packRuleId,       systemRuleId,      alertMode,  createdAt, updatedAt};
}

// Reads by name, so SELECT order does not matter. A missing or NULL optional column gives no
// value; a missing or NULL required one throws.
RuleAlertOverrideRecord RuleAlertOverrideRecord::fromRow(const SQLite::Statement& row) {
    return RuleAlertOverrideRecord{
        .ruleReferenceKey = RowDecoding::string(row, "rule_reference_key"),
        .ruleReferenceKind = RowDecoding::string(row, "rule_reference_kind"),
        .userRuleId = RowDecoding::optionalString(row, "user_rule_id"),
        .packId = RowDecoding::optionalString(row, "pack_id"),
        .appliedPackId = RowDecoding::optionalString(row, "applied_pack_id"),
        .packRuleId = RowDecoding::optionalString(row, "pack_rule_id"),
        .systemRuleId = RowDecoding::optionalString(row, "system_rule_id"),
        .alertMode = RowDecoding::string(row, "alert_mode"),
        .createdAt = RowDecoding::date(row, "created_at"),
        .updatedAt = RowDecoding::date(row, "updated_at"),
    };
}

} // namespace pellmark
