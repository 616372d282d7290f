// One row of `path_rules`. Every enumeration is stored as its text and the
// action as the decision's text form; converting a row back checks each text
// exactly (with case), and a row this release cannot read gives no rule.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "core/model/PathRule.hpp"
#include "daemon/database/SqlArgument.hpp"

namespace pellmark {

struct PathRuleRecord {
    std::string id;
    // NULL for a rule without profile.
    std::optional<std::string> profileId;
    std::string targetPath;
    bool targetPathIsRegex = false;
    std::string operation;
    std::string action;
    std::string source;
    std::string signingCategory;
    std::string identityTier;
    std::string identityValue;
    std::string alertMode;
    Date createdAt;
    Date updatedAt;

    enum class Columns {
        id,
        profileId,
        targetPath,
        targetPathIsRegex,
        operation,
        action,
        source,
        signingCategory,
        identityTier,
        identityValue,
        alertMode,
        createdAt,
        updatedAt,
    };
    static constexpr std::string_view tableName = "path_rules";
    static constexpr std::array<std::string_view, 13> columnNames = {
        "id",       "profile_id",    "target_path",    "target_path_is_regex", "operation",
        "action",   "source",        "signing_category", "identity_tier",      "identity_value",
        "alert_mode", "created_at",  "updated_at",
    };
    static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
    static constexpr std::string_view columnName(Columns column) { return columnNames[static_cast<int>(column)]; }

    // The any pattern is stored as the glob "**" and reads back as that glob.
    static PathRuleRecord from(const PathRule& rule);
    std::optional<PathRule> toPathRule() const;

    std::vector<SqlArgument> columnValues() const;
    static PathRuleRecord fromRow(const SQLite::Statement& row);

    bool operator==(const PathRuleRecord&) const = default;
};

} // namespace pellmark
