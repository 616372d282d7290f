/*
 * Exercises SettingsRepository over a fresh DatabaseManager. Values are stored as JSON text, one
 * row per SettingKey, and read back as the caller's type. A failed decode is logged rather than
 * thrown. The fixture can also write raw rows past the repository and read updated_at directly.
 * The recovery tests store the five lastRecovery keys to check how recoveryInfo assembles a
 * database recovery notice and how acknowledgment changes it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/policy/DefaultHandling.hpp"
#include "daemon/database/SettingsRepository.hpp"
#include "platform/log/LogCapture.hpp"
#include "daemon/DatabaseTestSupport.hpp"

using namespace pellmark;
using pellmark::testsupport::countRows;

namespace {

class SettingsRepositoryTests : public ::testing::Test {
protected:
    std::shared_ptr<DatabaseManager> manager = std::make_shared<DatabaseManager>();
    SettingsRepository settings{manager};

    // Writes straight into the settings table with updated_at 0, bypassing the repository's
    // encoding so tests can plant values it would never write.
    void storeRaw(const std::string& key, const SqlArgument& value) {
        manager->write([&](SQLite::Database& db) {
            sql::execute(db, "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?, ?, 0)",
                         {key, value});
        });
    }

    // An absent row reads as the empty string.
    std::string updatedAt(const std::string& key) {
        return manager->read([&](SQLite::Database& db) {
            return sql::fetchText(db, "SELECT updated_at FROM settings WHERE key = ?", {key}).value_or("");
        });
    }

    // The source and detail stay fixed. Only the time, kind and migration name vary between
    // notices.
    void storeNotice(const std::string& at, const std::string& kind, const std::string& migration) {
        settings.set(SettingKey::lastRecoveryAt, at);
        settings.set(SettingKey::lastRecoverySource, std::string("pellmark.db.quarantined.x"));
        settings.set(SettingKey::lastRecoveryKind, kind);
        settings.set(SettingKey::lastRecoveryDetail, std::string("SQLite error 26: file is not a database"));
        settings.set(SettingKey::lastRecoveryMigrationName, migration);
    }
};

} // namespace

TEST_F(SettingsRepositoryTests, ReadsValuesAsTheAskedType) {
    log::LogCapture capture;
    // A key with no row gives nullopt and logs nothing, because only decode failures are logged.
    EXPECT_EQ(settings.get<std::int64_t>(SettingKey::protectedPaths), std::nullopt);
    EXPECT_TRUE(capture.messages("settings").empty());

    // maxEvents has a row from the start, as AllSettingsLeavesOutUnknownKeys shows. Asking for it
    // as a string fails to decode and logs exactly one debug entry.
    EXPECT_EQ(settings.get<std::int64_t>(SettingKey::maxEvents), 500000);
    EXPECT_EQ(settings.get<std::string>(SettingKey::maxEvents), std::nullopt);
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, log::LogLevel::debug);
    EXPECT_EQ(entries[0].message.rfind("Setting maxEvents decode failed: ", 0), 0u) << entries[0].message;

    capture.clear();
    // The stored bytes are not valid UTF-8, which is reported with its own message rather than as
    // a decode failure.
    storeRaw("maxEventAgeDays", std::string("\"\xFF\xFE\""));
    EXPECT_EQ(settings.get<std::string>(SettingKey::maxEventAgeDays), std::nullopt);
    EXPECT_EQ(capture.messages("settings"), std::vector<std::string>{"Setting maxEventAgeDays has invalid UTF-8 value"});
}

TEST_F(SettingsRepositoryTests, WritesOneRowPerKey) {
    settings.set(SettingKey::defaultHandling, DefaultHandling::pendingBlock);
    const std::string firstTime = updatedAt("defaultHandling");
    settings.set(SettingKey::defaultHandling, DefaultHandling::block);
    EXPECT_EQ(settings.get<DefaultHandling>(SettingKey::defaultHandling), DefaultHandling::block);
    // updated_at is compared as text, so the second write must not move it earlier.
    EXPECT_GE(updatedAt("defaultHandling"), firstTime);
    EXPECT_EQ(manager->read([](SQLite::Database& db) { return countRows(db, "settings", "key = 'defaultHandling'"); }),
              1);
    // Values are kept as JSON, so an enum is stored as a quoted string.
    EXPECT_EQ(settings.storedValue(SettingKey::defaultHandling), "\"block\"");

    settings.set(SettingKey::isProtectionPaused, true);
    EXPECT_EQ(settings.storedValue(SettingKey::isProtectionPaused), "true");
    settings.remove(SettingKey::isProtectionPaused);
    // Removing a key that is already absent is accepted without error.
    settings.remove(SettingKey::isProtectionPaused);
    EXPECT_EQ(settings.get<bool>(SettingKey::isProtectionPaused), std::nullopt);

    // A non-finite double cannot be encoded. The failed set leaves the earlier value of 300 in
    // place.
    EXPECT_THROW(settings.set(SettingKey::cacheTtlSeconds, std::numeric_limits<double>::infinity()),
                 std::invalid_argument);
    EXPECT_EQ(settings.get<std::int64_t>(SettingKey::cacheTtlSeconds), 300);
}

TEST_F(SettingsRepositoryTests, AllSettingsLeavesOutUnknownKeys) {
    // A row whose key is no SettingKey is skipped rather than failing the whole read. What remains
    // are the five rows the database starts with.
    storeRaw("retiredSetting", "1");
    const auto all = settings.allSettings();
    EXPECT_EQ(all, (std::map<SettingKey, std::string>{{SettingKey::defaultAction, "\"allow\""},
                                                      {SettingKey::cacheTtlSeconds, "300"},
                                                      {SettingKey::maxEvents, "500000"},
                                                      {SettingKey::maxEventAgeDays, "7"},
                                                      {SettingKey::maxDatabaseSizeMB, "500"}}));
}

TEST_F(SettingsRepositoryTests, RecoveryNotice) {
    EXPECT_EQ(settings.recoveryInfo(), std::nullopt);
    // With no notice stored, acknowledging writes nothing.
    settings.acknowledgeRecovery();
    EXPECT_EQ(settings.storedValue(SettingKey::lastRecoveryAcknowledgedAt), std::nullopt);

    // An empty occurrence time counts as no notice at all.
    storeNotice("", "openFailure", "");
    EXPECT_EQ(settings.recoveryInfo(), std::nullopt);

    // A kind text the repository does not know reads as unknown, and an empty migration name reads
    // as nullopt.
    storeNotice("2025-03-01T12:34:56Z", "schemaFailure", "");
    const DatabaseRecoveryInfo pending{
        .occurredAt = "2025-03-01T12:34:56Z",
        .archivedFilename = "pellmark.db.quarantined.x",
        .kind = DatabaseRecoveryInfo::Kind::unknown,
        .detail = "SQLite error 26: file is not a database",
        .migrationName = std::nullopt,
        .isPendingAcknowledgment = true,
    };
    EXPECT_EQ(settings.recoveryInfo(), pending);

    settings.acknowledgeRecovery();
    auto acknowledged = pending;
    acknowledged.isPendingAcknowledgment = false;
    EXPECT_EQ(settings.recoveryInfo(), acknowledged);

    // A notice stored after an acknowledgment reads as pending again.
    storeNotice("2025-03-02T08:00:00Z", "migrationFailure", "v5_add_applied_protection_packs");
    const auto later = settings.recoveryInfo();
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->isPendingAcknowledgment);
    EXPECT_EQ(later->kind, DatabaseRecoveryInfo::Kind::migrationFailure);
    EXPECT_EQ(later->migrationName, "v5_add_applied_protection_packs");
}

TEST(SettingsRepositoryRecoveryTests, NoticeOfARealRecovery) {
    testsupport::TemporaryDirectory folder;
    const std::string path = folder.file("pellmark.db");
    // A file of 4096 'x' bytes is not a SQLite database. Opening it therefore quarantines the file
    // and records an openFailure notice naming the archived copy.
    std::ofstream(path) << std::string(4096, 'x');
    SettingsRepository settings(testsupport::openDatabase(path));
    const auto notice = settings.recoveryInfo();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, DatabaseRecoveryInfo::Kind::openFailure);
    EXPECT_EQ(notice->archivedFilename.rfind("pellmark.db.quarantined.", 0), 0u);
    EXPECT_EQ(notice->migrationName, std::nullopt);
    EXPECT_TRUE(notice->isPendingAcknowledgment);
    settings.acknowledgeRecovery();
    EXPECT_FALSE(settings.recoveryInfo()->isPendingAcknowledgment);
}
