/*
 * Maps an applied pack to and from its `applied_protection_packs` row. The id and initial source
 * are stored as text, while the pack identifier, target path and dates are stored unchanged.
 */
#include "daemon/database/AppliedProtectionPackRecord.hpp"

#include "daemon/database/RowDecoding.hpp"

namespace pellmark {

AppliedProtectionPackRecord AppliedProtectionPackRecord::from(const AppliedProtectionPack& pack) {
    return AppliedProtectionPackRecord{
        .id = pack.id.uuidString(),
        .packId = pack.packID,
        .materializedTargetPath = pack.materializedTargetPath,
        .initialSource = std::string(rawValue(pack.initialSource)),
        .createdAt = pack.createdAt,
        .updatedAt = pack.updatedAt,
    };
}

std::optional<AppliedProtectionPack> AppliedProtectionPackRecord::toAppliedProtectionPack() const {
    const auto uuid = UUID::fromString(id);
    const auto source = enumFromRaw<AppliedProtectionPackSource>(initialSource);
    if (!uuid || !source) return std::nullopt;
    // The pack is built through `make` only after both the id and source texts have parsed.
    return AppliedProtectionPack::make(*uuid, packId, materializedTargetPath, *source, createdAt, updatedAt);
}

std::vector<SqlArgument> AppliedProtectionPackRecord::columnValues() const {
    // The order must match `columnNames`: id, pack_id, target path, source, created, updated.
    return {id, packId, materializedTargetPath, initialSource, createdAt, updatedAt};
}

AppliedProtectionPackRecord AppliedProtectionPackRecord::fromRow(const SQLite::Statement& row) {
    // Read by column name, so this order need not follow `columnNames`.
    return AppliedProtectionPackRecord{
        .id = RowDecoding::string(row, "id"),
        .packId = RowDecoding::string(row, "pack_id"),
        .materializedTargetPath = RowDecoding::string(row, "materialized_target_path"),
        .initialSource = RowDecoding::string(row, "initial_source"),
        .createdAt = RowDecoding::date(row, "created_at"),
        .updatedAt = RowDecoding::date(row, "updated_at"),
    };
}

} // namespace pellmark
