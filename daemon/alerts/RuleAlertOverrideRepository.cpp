/*
 * Reads and writes one override row per rule reference, keyed by the reference's storage key,
 * through the database manager's read and write callbacks.
 */
#include "daemon/alerts/RuleAlertOverrideRepository.hpp"

#include "daemon/database/RecordPersistence.hpp"
#include "daemon/database/RuleAlertOverrideRecord.hpp"

namespace pellmark {

RuleAlertOverrideRepository::RuleAlertOverrideRepository(std::shared_ptr<DatabaseManager> databaseManager,
                                                         std::function<Date()> clock)
    : databaseManager_(std::move(databaseManager)), clock_(std::move(clock)) {}

std::optional<RuleAlertMode> RuleAlertOverrideRepository::alertMode(const RuleReference& reference) const {
    const auto row = databaseManager_->read([&](SQLite::Database& db) {
        return records::fetchOne<RuleAlertOverrideRecord>(db, reference.storageKey());
    });
    if (!row) return std::nullopt;
    return enumFromRaw<RuleAlertMode>(row->alertMode);
}

void RuleAlertOverrideRepository::setAlertMode(RuleAlertMode mode, const RuleReference& reference) const {
    // One clock reading is passed as both timestamps, so the record built here carries equal
    // created and updated times.
    const Date now = clock_();
    const auto record = RuleAlertOverrideRecord::from(reference, mode, now, now);
    databaseManager_->write([&](SQLite::Database& db) { records::save(db, record); });
}

} // namespace pellmark
