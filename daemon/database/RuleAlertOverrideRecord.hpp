// One row of `rule_alert_overrides`: whether matches of one rule, named by
// its reference, raise alerts.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "core/model/RuleAlertMode.hpp"
#include "core/model/RuleReference.hpp"
#include "daemon/database/SqlArgument.hpp"

namespace pellmark {

// Fields, columnNames and columnValues run in the same order.
struct RuleAlertOverrideRecord {
    std::string ruleReferenceKey;
    std::string ruleReferenceKind;
    std::optional<std::string> userRuleId;
    std::optional<std::string> packId;
    std::optional<std::string> appliedPackId;
    std::optional<std::string> packRuleId;
    std::optional<std::string> systemRuleId;
    std::string alertMode;
    Date createdAt;
    Date updatedAt;

    // Queries filter and order by these two only.
    enum class Columns { ruleReferenceKey, alertMode };
    static constexpr std::string_view tableName = "rule_alert_overrides";
    // Exactly ten names; the count and order must stay in step with columnValues.
    static constexpr std::array<std::string_view, 10> columnNames = {
        "rule_reference_key", "rule_reference_kind", "user_rule_id", "pack_id",    "applied_pack_id",
        "pack_rule_id",       "system_rule_id",      "alert_mode",   "created_at", "updated_at",
    };
    // A single key column, which is what fetchOne requires.
    static constexpr std::array<std::string_view, 1> primaryKey = {"rule_reference_key"};
    // ruleReferenceKey maps to index 0 and anything else to index 7, alert_mode; a new enumerator
    // would map to alert_mode unless this changes.
    static constexpr std::string_view columnName(Columns column) {
        return column == Columns::ruleReferenceKey ? columnNames[0] : columnNames[7];
    }

    static RuleAlertOverrideRecord from(const RuleReference& reference, RuleAlertMode alertMode, Date createdAt,
                                        Date updatedAt);

    std::vector<SqlArgument> columnValues() const;
    static RuleAlertOverrideRecord fromRow(const SQLite::Statement& row);

    // Equality compares all ten fields, dates included.
    bool operator==(const RuleAlertOverrideRecord&) const = default;
};

} // namespace pellmark
