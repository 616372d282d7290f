/*
 * Implements the applied-pack store with one DatabaseManager read or write per call. Rows are
 * converted through the record type, and rows that fail to decode or convert are left out. Listing
 * order is set in memory after conversion, not by the query.
 */
#include "daemon/database/AppliedProtectionPackRepository.hpp"

#include <algorithm>

#include "daemon/database/AppliedProtectionPackRecord.hpp"
#include "daemon/database/ConvertedRows.hpp"

namespace pellmark {

namespace {

std::optional<AppliedProtectionPack> toPack(const AppliedProtectionPackRecord& record) {
    return record.toAppliedProtectionPack();
}

} // namespace

AppliedProtectionPackRepository::AppliedProtectionPackRepository(std::shared_ptr<DatabaseManager> databaseManager)
    : databaseManager_(std::move(databaseManager)) {}

std::vector<AppliedProtectionPack> AppliedProtectionPackRepository::fetchAll() const {
    // The query has no ORDER BY; sorting happens below, after unconvertible rows are dropped.
    std::vector<AppliedProtectionPack> packs = databaseManager_->read([](SQLite::Database& db) {
        SQLite::Statement rows(db, records::selectColumns<AppliedProtectionPackRecord>());
        return records::convertedRows<AppliedProtectionPackRecord>(rows, toPack);
    });
    // Packs are sorted by creation time, then by pack identifier. Because the sort is stable,
    // packs equal in both keys keep the order the database returned them in.
    std::stable_sort(packs.begin(), packs.end(), [](const AppliedProtectionPack& a, const AppliedProtectionPack& b) {
        if (a.createdAt == b.createdAt) return a.packID < b.packID;
        return a.createdAt < b.createdAt;
    });
    return packs;
}

std::optional<AppliedProtectionPack> AppliedProtectionPackRepository::fetch(const UUID& id) const {
    return databaseManager_->read([&](SQLite::Database& db) {
        SQLite::Statement rows =
            sql::prepare(db, records::selectColumns<AppliedProtectionPackRecord>() + " WHERE id = ?", {id});
        return records::firstConvertedRow<AppliedProtectionPackRecord>(rows, toPack);
    });
}

void AppliedProtectionPackRepository::insert(const AppliedProtectionPack& pack) const {
    const AppliedProtectionPackRecord row = AppliedProtectionPackRecord::from(pack);
    // An insert that breaks the pack-and-target uniqueness throws the database's own error; it is
    // not translated here.
    databaseManager_->write([&](SQLite::Database& db) { records::insert(db, row); });
}

bool AppliedProtectionPackRepository::deletePack(const UUID& id) const {
    return databaseManager_->write([&](SQLite::Database& db) {
        // The count of deleted rows is turned into a bool: 0 for an unknown id, 1 when the row
        // existed.
        return sql::execute(db, "DELETE FROM applied_protection_packs WHERE id = ?", {id}) > 0;
    });
}

} // namespace pellmark
