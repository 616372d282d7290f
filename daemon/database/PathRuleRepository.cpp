/*
 * Implements the repository as closures passed to DatabaseManager's read and write. Reads go
 * through `rulesWhere`, which appends a WHERE clause to the record's select list and converts each
 * row with `toRule`. Writes convert rules to records before entering the transaction, so only SQL
 * runs inside it.
 */
#include "daemon/database/PathRuleRepository.hpp"

#include <algorithm>
#include <unordered_set>

#include "daemon/database/ConvertedRows.hpp"
#include "daemon/database/LiveColumnUpdate.hpp"
#include "daemon/database/PathRuleRecord.hpp"

namespace pellmark {

namespace {

// Adapter handed to the row-conversion helpers; a nullopt here means the row is skipped.
std::optional<PathRule> toRule(const PathRuleRecord& record) { return record.toPathRule(); }

// `where` is appended as text, so it must start with a space, for example " WHERE profile_id = ?".
// Values go through `arguments`, and an empty `where` selects every row.
std::vector<PathRule> rulesWhere(SQLite::Database& db, const std::string& where, const sql::Arguments& arguments) {
    SQLite::Statement rows = sql::prepare(db, records::selectColumns<PathRuleRecord>() + where, arguments);
    return records::convertedRows<PathRuleRecord>(rows, toRule);
}

std::vector<PathRuleRecord> recordsOf(const std::vector<PathRule>& rules) {
    std::vector<PathRuleRecord> rows;
    rows.reserve(rules.size());
    for (const PathRule& rule : rules) rows.push_back(PathRuleRecord::from(rule));
    return rows;
}

// The changed-row count is ignored, so deleting an id that has no row does not fail the batch.
void deleteRow(SQLite::Database& db, const UUID& id) {
    sql::execute(db, "DELETE FROM path_rules WHERE id = ?", {id});
}

} // namespace

PathRuleRepository::PathRuleRepository(std::shared_ptr<DatabaseManager> databaseManager, std::function<Date()> clock)
    : databaseManager_(std::move(databaseManager)), clock_(std::move(clock)) {}

std::vector<PathRule> PathRuleRepository::fetchAll() const {
    return databaseManager_->read([](SQLite::Database& db) { return rulesWhere(db, "", {}); });
}

std::vector<PathRule> PathRuleRepository::fetchRules(const std::optional<UUID>& profileID) const {
    return databaseManager_->read([&](SQLite::Database& db) {
        // A NULL column never equals a bound value, so the no-profile case needs IS NULL rather
        // than "= ?".
        if (!profileID) return rulesWhere(db, " WHERE profile_id IS NULL", {});
        return rulesWhere(db, " WHERE profile_id = ?", {*profileID});
    });
}

std::set<UUID> PathRuleRepository::fetchProfileIDsInUse() const {
    return databaseManager_->read([](SQLite::Database& db) {
        std::set<UUID> ids;
        SQLite::Statement rows(db, "SELECT DISTINCT profile_id FROM path_rules WHERE profile_id IS NOT NULL");
        while (rows.executeStep()) {
            const SQLite::Column column = rows.getColumn(0);
            if (column.isNull()) continue;
            // Profile ids that are not UUID texts are skipped rather than failing the whole query.
            if (const auto id = UUID::fromString(column.getString())) ids.insert(*id);
        }
        return ids;
    });
}

std::optional<PathRule> PathRuleRepository::fetch(const UUID& id) const {
    return databaseManager_->read([&](SQLite::Database& db) {
        // `id` is the primary key, so at most one row can match.
        SQLite::Statement rows = sql::prepare(db, records::selectColumns<PathRuleRecord>() + " WHERE id = ?", {id});
        return records::firstConvertedRow<PathRuleRecord>(rows, toRule);
    });
}

void PathRuleRepository::applyBatch(const std::vector<PathRule>& inserting, const std::vector<PathRule>& updating,
                                    const std::vector<UUID>& deletingIDs) const {
    // Conversion and deduplication happen before the transaction opens. Because inserts run before
    // deletes, an id both inserted and deleted in one batch ends up absent.
    const std::vector<PathRuleRecord> inserts = recordsOf(inserting);
    const std::vector<PathRuleRecord> updates = recordsOf(updating);
    const std::unordered_set<UUID> deletions(deletingIDs.begin(), deletingIDs.end());
    databaseManager_->write([&](SQLite::Database& db) {
        for (const auto& row : inserts) records::insert(db, row);
        for (const auto& row : updates) records::updateLiveColumns(db, row);
        for (const UUID& id : deletions) deleteRow(db, id);
    });
}

void PathRuleRepository::update(const PathRule& rule) const {
    const PathRuleRecord row = PathRuleRecord::from(rule);
    databaseManager_->write([&](SQLite::Database& db) { records::updateLiveColumns(db, row); });
}

bool PathRuleRepository::deleteRule(const UUID& id) const {
    // `sql::execute` returns the number of changed rows, so 0 means no row had this id.
    return databaseManager_->write(
        [&](SQLite::Database& db) { return sql::execute(db, "DELETE FROM path_rules WHERE id = ?", {id}) > 0; });
}

std::int64_t PathRuleRepository::migrateRulesIdentity(const UUID& profileID, IdentityTier identityTier,
                                                      const std::string& identityValue) const {
    return databaseManager_->write([&](SQLite::Database& db) -> std::int64_t {
        // The clock is read once inside the transaction, so every rule updated here gets the same
        // `updated_at`.
        const Date now = clock_();
        // Only the identity columns and the stamp change; source, action and the other columns
        // keep their values.
        return sql::execute(db,
                            "UPDATE path_rules SET identity_tier = ?, identity_value = ?, updated_at = ? "
                            "WHERE profile_id = ?",
                            {rawValue(identityTier), identityValue, now, profileID});
    });
}

std::vector<PathRule> PathRuleRepository::fetchAllBySpecificity() const {
    // Sorting happens after the read transaction has closed. `stable_sort` makes ties keep the
    // table's natural order from `fetchAll`.
    std::vector<PathRule> rules = fetchAll();
    // PathRule orders most specific first, then oldest.
    std::stable_sort(rules.begin(), rules.end(), [](const PathRule& a, const PathRule& b) { return (a <=> b) < 0; });
    return rules;
}

// Passing nullopt selects the rules whose profile_id IS NULL.
std::vector<PathRule> PathRuleRepository::fetchGlobalRules() const { return fetchRules(std::nullopt); }

// Delegates to the list form, so a single insert runs in the same one-transaction path.
void PathRuleRepository::insert(const PathRule& rule) const { insert(std::vector{rule}); }

void PathRuleRepository::insert(const std::vector<PathRule>& rules) const {
    const std::vector<PathRuleRecord> rows = recordsOf(rules);
    databaseManager_->write([&](SQLite::Database& db) {
        for (const auto& row : rows) records::insert(db, row);
    });
}

// A profile with no rules deletes nothing and is no failure; the deleted count is not returned.
void PathRuleRepository::deleteRules(const UUID& profileID) const {
    databaseManager_->write(
        [&](SQLite::Database& db) { sql::execute(db, "DELETE FROM path_rules WHERE profile_id = ?", {profileID}); });
}

} // namespace pellmark
