// One row of `applied_protection_packs`.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "core/policy/AppliedProtectionPack.hpp"
#include "daemon/database/SqlArgument.hpp"

namespace pellmark {

// Every field is held as stored: the id and source as text, the rest as the pack keeps them.
struct AppliedProtectionPackRecord {
    std::string id;
    std::string packId;
    std::string materializedTargetPath;
    std::string initialSource;
    Date createdAt;
    Date updatedAt;

    // Enumerators index `columnNames` through `columnName`, so both lists must keep the same order
    // and count of six.
    enum class Columns { id, packId, materializedTargetPath, initialSource, createdAt, updatedAt };
    static constexpr std::string_view tableName = "applied_protection_packs";
    static constexpr std::array<std::string_view, 6> columnNames = {
        "id", "pack_id", "materialized_target_path", "initial_source", "created_at", "updated_at",
    };
    // Rows are identified by `id` alone.
    static constexpr std::array<std::string_view, 1> primaryKey = {"id"};
    static constexpr std::string_view columnName(Columns column) { return columnNames[static_cast<int>(column)]; }

    static AppliedProtectionPackRecord from(const AppliedProtectionPack& pack);
    // No pack for an identifier that is no UUID text or an unknown source.
    std::optional<AppliedProtectionPack> toAppliedProtectionPack() const;

    // The values come in `columnNames` order, so they pair with the columns by position.
    std::vector<SqlArgument> columnValues() const;
    static AppliedProtectionPackRecord fromRow(const SQLite::Statement& row);

    // Equality compares all six fields, including both dates.
    bool operator==(const AppliedProtectionPackRecord&) const = default;
};

} // namespace pellmark
