/*
 * Converts between a PathRule and its `path_rules` row form. `from` flattens UUIDs, enumerations
 * and the decision to text, and `toPathRule` parses them back as a whole. `columnValues` gives the
 * values in `columnNames` order for binding, and `fromRow` reads a selected row by column name.
 */
#include "daemon/database/PathRuleRecord.hpp"

#include "daemon/database/RowDecoding.hpp"

namespace pellmark {

// A rule without profile gets a nullopt profileId, so its column is written as NULL.
PathRuleRecord PathRuleRecord::from(const PathRule& rule) {
    // Both the any pattern and a glob store a false regex flag; only the regex kind stores true.
    const PathPattern& target = rule.targetPattern;
    return PathRuleRecord{
        .id = rule.id.uuidString(),
        .profileId = rule.profileID ? std::optional(rule.profileID->uuidString()) : std::nullopt,
        .targetPath = target.isAny() ? "**" : target.pattern(),
        .targetPathIsRegex = target.kind() == PathPattern::Kind::regex,
        .operation = std::string(rawValue(rule.operation)),
        .action = rule.action.stringValue(),
        .source = std::string(rawValue(rule.source)),
        .signingCategory = std::string(rawValue(rule.signingCategory)),
        .identityTier = std::string(rawValue(rule.identityTier)),
        .identityValue = rule.identityValue,
        .alertMode = std::string(rawValue(rule.alertMode)),
        .createdAt = rule.createdAt,
        .updatedAt = rule.updatedAt,
    };
}

// Every text is parsed before anything is checked, and one unreadable field rejects the whole row
// rather than giving a rule with a default value.
std::optional<PathRule> PathRuleRecord::toPathRule() const {
    const auto uuid = UUID::fromString(id);
    const auto ruleOperation = enumFromRaw<FileOperation>(operation);
    const auto ruleAction = Decision::fromStringValue(action);
    const auto ruleSource = enumFromRaw<RuleSource>(source);
    const auto category = enumFromRaw<SigningCategory>(signingCategory);
    const auto tier = enumFromRaw<IdentityTier>(identityTier);
    const auto mode = enumFromRaw<RuleAlertMode>(alertMode);
    if (!uuid || !ruleOperation || !ruleAction || !ruleSource || !category || !tier || !mode) return std::nullopt;
    // A NULL profileId gives a rule bound to no profile, but a text that is present and is not a
    // UUID rejects the row instead of silently dropping the binding.
    std::optional<UUID> profile;
    if (profileId) {
        profile = UUID::fromString(*profileId);
        if (!profile) return std::nullopt;
    }
    // The stored flag alone picks the pattern constructor, so every row with a false flag, "**"
    // included, becomes a glob.
    return PathRule{
        .id = *uuid,
        .profileID = profile,
        .targetPattern = targetPathIsRegex ? PathPattern::regex(targetPath) : PathPattern::glob(targetPath),
        .operation = *ruleOperation,
        .action = *ruleAction,
        .source = *ruleSource,
        .signingCategory = *category,
        .identityTier = *tier,
        .identityValue = identityValue,
        .alertMode = *mode,
        .createdAt = createdAt,
        .updatedAt = updatedAt,
    };
}

// The values are positional: this order must match `columnNames` and `Columns`, 13 entries each,
// or values are bound to the wrong columns.
std::vector<SqlArgument> PathRuleRecord::columnValues() const {
    return {id,     profileId,       targetPath,   targetPathIsRegex, operation, action,   source,
            signingCategory, identityTier, identityValue, alertMode,         createdAt, updatedAt};
}

// Columns are read by name, so the order of the select list does not matter; only profile_id may
// be NULL.
PathRuleRecord PathRuleRecord::fromRow(const SQLite::Statement& row) {
    return PathRuleRecord{
        .id = RowDecoding::string(row, "id"),
        .profileId = RowDecoding::optionalString(row, "profile_id"),
        .targetPath = RowDecoding::string(row, "target_path"),
        .targetPathIsRegex = RowDecoding::boolean(row, "target_path_is_regex"),
        .operation = RowDecoding::string(row, "operation"),
        .action = RowDecoding::string(row, "action"),
        .source = RowDecoding::string(row, "source"),
        .signingCategory = RowDecoding::string(row, "signing_category"),
        .identityTier = RowDecoding::string(row, "identity_tier"),
        .identityValue = RowDecoding::string(row, "identity_value"),
        .alertMode = RowDecoding::string(row, "alert_mode"),
        .createdAt = RowDecoding::date(row, "created_at"),
        .updatedAt = RowDecoding::date(row, "updated_at"),
    };
}

} // namespace pellmark
