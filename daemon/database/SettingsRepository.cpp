/*
 * Backs the settings protocol with the database manager: each read or write runs its body on the
 * connection the manager hands it, and rows travel as SettingRecord values. Single and batched
 * stores save rows with ConflictResolution::replace and the current time. The recovery notice is
 * built by separate typed reads through the protocol's get. Acknowledging it copies one stored
 * text into another key.
 */
#include "daemon/database/SettingsRepository.hpp"

#include "daemon/database/RecordPersistence.hpp"
#include "daemon/database/SettingRecord.hpp"

namespace pellmark {

SettingsRepository::SettingsRepository(std::shared_ptr<DatabaseManager> databaseManager)
    : databaseManager_(std::move(databaseManager)) {}

std::optional<std::string> SettingsRepository::storedValue(SettingKey key) {
    const std::string keyText(rawValue(key));
    return databaseManager_->read([&](SQLite::Database& db) -> std::optional<std::string> {
        // fetchOne finds the row by the key text alone; when there is none, the key reads as
        // nothing.
        auto row = records::fetchOne<SettingRecord>(db, keyText);
        if (!row) return std::nullopt;
        return std::move(row->value);
    });
}

void SettingsRepository::storeValue(SettingKey key, const std::string& jsonText) {
    const SettingRecord row{std::string(rawValue(key)), jsonText, Date::now()};
    databaseManager_->write([&](SQLite::Database& db) { records::save(db, row, ConflictResolution::replace); });
}

void SettingsRepository::storeValues(const std::vector<std::pair<SettingKey, std::string>>& values) {
    // Every row of the batch gets this one timestamp, and all saves run inside a single write
    // body.
    const Date now = Date::now();
    databaseManager_->write([&](SQLite::Database& db) {
        for (const auto& [key, jsonText] : values) {
            records::save(db, SettingRecord{std::string(rawValue(key)), jsonText, now}, ConflictResolution::replace);
        }
    });
}

void SettingsRepository::remove(SettingKey key) {
    const std::string keyText(rawValue(key));
    databaseManager_->write(
        [&](SQLite::Database& db) { sql::execute(db, "DELETE FROM settings WHERE key = ?", {keyText}); });
}

std::map<SettingKey, std::string> SettingsRepository::allSettings() {
    const auto rows = databaseManager_->read([](SQLite::Database& db) { return records::fetchAll<SettingRecord>(db); });
    std::map<SettingKey, std::string> settings;
    for (const auto& row : rows) {
        // A row whose key text is not a known SettingKey is skipped, so leftover unknown keys
        // never reach callers.
        if (const auto key = enumFromRaw<SettingKey>(row.key)) settings[*key] = row.value;
    }
    return settings;
}

std::optional<DatabaseRecoveryInfo> SettingsRepository::recoveryInfo() {
    // Each field is its own get, decoded from JSON; a missing, undecodable or empty time means
    // there is no notice.
    const auto occurredAt = get<std::string>(SettingKey::lastRecoveryAt);
    if (!occurredAt || occurredAt->empty()) return std::nullopt;
    const auto source = get<std::string>(SettingKey::lastRecoverySource);
    const auto kind = get<std::string>(SettingKey::lastRecoveryKind);
    const auto detail = get<std::string>(SettingKey::lastRecoveryDetail);
    auto migration = get<std::string>(SettingKey::lastRecoveryMigrationName);
    const auto acknowledged = get<std::string>(SettingKey::lastRecoveryAcknowledgedAt);
    // An empty migration name reads the same as no migration name.
    if (migration && migration->empty()) migration.reset();
    // A missing or unrecognised kind becomes Kind::unknown. The notice stays pending whenever the
    // acknowledged text differs, and that includes an absent one: occurredAt "A" with no
    // acknowledgment row gives pending true.
    return DatabaseRecoveryInfo{
        .occurredAt = *occurredAt,
        .archivedFilename = source.value_or(""),
        .kind = enumFromRaw<DatabaseRecoveryInfo::Kind>(kind.value_or("unknown"))
                    .value_or(DatabaseRecoveryInfo::Kind::unknown),
        .detail = detail.value_or(""),
        .migrationName = std::move(migration),
        .isPendingAcknowledgment = acknowledged.value_or("") != *occurredAt,
    };
}

void SettingsRepository::acknowledgeRecovery() {
    const auto occurredAt = get<std::string>(SettingKey::lastRecoveryAt);
    // Without a notice nothing is written; otherwise the same text goes into the acknowledgment
    // key, so recoveryInfo then finds the two equal.
    if (!occurredAt || occurredAt->empty()) return;
    set(SettingKey::lastRecoveryAcknowledgedAt, *occurredAt);
}

} // namespace pellmark
