/*
 * Round-trips the record types for path rules, application profiles, applied protection packs,
 * alert overrides, settings and daily statistics through an in-memory DatabaseManager. It also
 * checks how each record turns enums, UUIDs and patterns into stored texts. The conversion tests
 * corrupt one text at a time and expect the record's to-domain method to return nullopt rather
 * than a partial value. Writes go through manager.write and reads through manager.read, and each
 * hands its lambda the open SQLite::Database.
 */
#include <gtest/gtest.h>

#include "foundation/coding/JsonCoding.hpp"
#include "daemon/database/ApplicationProfileRecord.hpp"
#include "daemon/database/AppliedProtectionPackRecord.hpp"
#include "daemon/database/DailyStatsRecord.hpp"
#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/PathRuleRecord.hpp"
#include "daemon/database/RecordPersistence.hpp"
#include "daemon/database/RuleAlertOverrideRecord.hpp"
#include "daemon/database/SettingRecord.hpp"

using namespace pellmark;

namespace {

// Every field is filled, with a signature result present and lastSeenAt null. A round trip that
// dropped or swapped any column would therefore change the JSON compared in expectSameProfile.
ApplicationProfile sampleProfile() {
    return ApplicationProfile{
        .id = *UUID::fromString("0B5C7E2A-4D3F-4E11-8A6B-9C0D1E2F3A4B"),
        .displayName = "Editor",
        .iconData = Bytes{0x89, 0x50, 0x4E, 0x47},
        .identityTier = IdentityTier::signingID,
        .identityValue = "org.example.editor",
        .bundlePath = "/opt/editor/Editor.app",
        .observedSignatureResult = SignatureValidationResult::adHocSigned(),
        .createdAt = Date::fromUnix(1700000000.25),
        .updatedAt = Date::fromUnix(1700000100.5),
        .firstSeenAt = Date::fromUnix(1700000000),
        .lastSeenAt = std::nullopt,
        .totalEventCount = 12,
        .blockedCount = 3,
        .allowedCount = 9,
    };
}

// Every field, as the equality of the profile (by id alone) would not show.
void expectSameProfile(const ApplicationProfile& a, const ApplicationProfile& b) {
    EXPECT_EQ(json::encode(a), json::encode(b));
}

// A regex pattern, a deferred action and the unsigned_ category are chosen because each has a
// stored text that differs from a plain enum name.
PathRule sampleRule() {
    return PathRule{
        .id = *UUID::fromString("3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B"),
        .profileID = ApplicationProfile::tolvane().id,
        .targetPattern = PathPattern::regex("^/home/[^/]+/\\.ssh/id_.*$"),
        .operation = FileOperation::read,
        .action = Decision::deferred(ImmediateAction::deny),
        .source = RuleSource::pack,
        .signingCategory = SigningCategory::unsigned_,
        .identityTier = IdentityTier::certificateHash,
        .identityValue = "ab12",
        .alertMode = RuleAlertMode::notify,
        .createdAt = Date::fromUnix(1700000000.125),
        .updatedAt = Date::fromUnix(1700000001.5),
    };
}

} // namespace

TEST(RowRecordTests, PathRuleRowsKeepEveryField) {
    DatabaseManager manager;
    // A deferred action is stored as "deferred:" followed by its answer. The trailing-underscore
    // enum is stored without the underscore, and a regex pattern sets targetPathIsRegex.
    const auto record = PathRuleRecord::from(sampleRule());
    EXPECT_EQ(record.action, "deferred:deny");
    EXPECT_EQ(record.signingCategory, "unsigned");
    EXPECT_TRUE(record.targetPathIsRegex);
    manager.write([&](SQLite::Database& db) { records::insert(db, record); });
    const auto stored = manager.read([&](SQLite::Database& db) {
        return records::fetchOne<PathRuleRecord>(db, sampleRule().id);
    });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toPathRule(), sampleRule());

    // The any pattern shares its stored form, "**", with the glob of the same text, so it reads
    // back as that glob. A rule without a profile stores a NULL profile id.
    PathRule everything = sampleRule();
    everything.targetPattern = PathPattern::any();
    everything.profileID.reset();
    const auto anyRecord = PathRuleRecord::from(everything);
    EXPECT_EQ(anyRecord.targetPath, "**");
    EXPECT_FALSE(anyRecord.targetPathIsRegex);
    EXPECT_EQ(anyRecord.profileId, std::nullopt);
    const auto readBack = anyRecord.toPathRule();
    ASSERT_TRUE(readBack);
    EXPECT_EQ(readBack->targetPattern, PathPattern::glob("**"));
    EXPECT_EQ(readBack->profileID, std::nullopt);
}

TEST(RowRecordTests, PathRuleConversionChecksEveryText) {
    const std::pair<const char*, void (*)(PathRuleRecord&)> unreadable[] = {
        {"operation in upper case", [](PathRuleRecord& r) { r.operation = "READ"; }},
        {"unknown alert mode", [](PathRuleRecord& r) { r.alertMode = "loud"; }},
        {"deferred without its answer", [](PathRuleRecord& r) { r.action = "deferred"; }},
        {"profile that is no identifier", [](PathRuleRecord& r) { r.profileId = "tolvane"; }},
        {"identifier that is no UUID", [](PathRuleRecord& r) { r.id = "rule-1"; }},
        {"unknown source", [](PathRuleRecord& r) { r.source = "admin"; }},
        {"unknown category", [](PathRuleRecord& r) { r.signingCategory = "Unsigned"; }},
        {"unknown tier", [](PathRuleRecord& r) { r.identityTier = "teamId"; }},
    };
    // Each case starts from a valid record and changes one column, so the nullopt can come only
    // from that column. The upper-case operation and the capitalised category show that text
    // matching is case-sensitive.
    for (const auto& [what, change] : unreadable) {
        auto record = PathRuleRecord::from(sampleRule());
        change(record);
        EXPECT_EQ(record.toPathRule(), std::nullopt) << what;
    }
}

TEST(RowRecordTests, ProfileRowsKeepEveryField) {
    DatabaseManager manager;
    // Tiers are stored by their enum name, and ids are stored as upper-case UUID text.
    const auto record = ApplicationProfileRecord::from(sampleProfile());
    EXPECT_EQ(record.identityTier, "signingID");
    EXPECT_EQ(record.id, "0B5C7E2A-4D3F-4E11-8A6B-9C0D1E2F3A4B");
    manager.write([&](SQLite::Database& db) { records::insert(db, record); });
    const auto stored = manager.read([&](SQLite::Database& db) {
        return records::fetchOne<ApplicationProfileRecord>(db, record.id);
    });
    ASSERT_TRUE(stored);
    // The stored record must equal the written one field for field before it is converted back to
    // a profile.
    EXPECT_EQ(*stored, record);
    expectSameProfile(*stored->toApplicationProfile(), sampleProfile());

    ApplicationProfile plain = sampleProfile();
    // A profile without an observed signature result stores NULL rather than encoded data.
    plain.observedSignatureResult.reset();
    EXPECT_EQ(ApplicationProfileRecord::from(plain).observedSignatureResultData, std::nullopt);
}

TEST(RowRecordTests, ProfileConversionChecksStoredTexts) {
    auto record = ApplicationProfileRecord::from(sampleProfile());
    record.identityTier = "SigningID";
    EXPECT_EQ(record.toApplicationProfile(), std::nullopt);
    record = ApplicationProfileRecord::from(sampleProfile());
    record.id = "profile-1";
    EXPECT_EQ(record.toApplicationProfile(), std::nullopt);
    record = ApplicationProfileRecord::from(sampleProfile());
    // Data that is not valid JSON does not reject the profile the way a bad tier or id does. Only
    // the signature result is dropped.
    record.observedSignatureResultData = Bytes{'{', 'x'};
    const auto profile = record.toApplicationProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->observedSignatureResult, std::nullopt);
}

// The twin shares tier and identity value with the sample but has a fresh id, so only a uniqueness
// constraint on the identity can reject it. The SQLite error surfaces as a DatabaseError of kind
// queryFailed that carries SQLite's message.
TEST(RowRecordTests, ProfileIdentityIsUnique) {
    DatabaseManager manager;
    ApplicationProfile twin = sampleProfile();
    twin.id = UUID::random();
    manager.write([&](SQLite::Database& db) { records::insert(db, ApplicationProfileRecord::from(sampleProfile())); });
    try {
        manager.write([&](SQLite::Database& db) { records::insert(db, ApplicationProfileRecord::from(twin)); });
        FAIL() << "a second profile with the same identity was stored";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::queryFailed);
        EXPECT_NE(std::string(error.what()).find("UNIQUE constraint failed"), std::string::npos) << error.what();
    }
}

TEST(RowRecordTests, AppliedPackRows) {
    DatabaseManager manager;
    const auto pack = AppliedProtectionPack::make(std::nullopt, "ssh-keys", "/home/ann/.ssh",
                                                  AppliedProtectionPackSource::manageRules, Date::fromUnix(10),
                                                  Date::fromUnix(20));
    // The source enum is stored by name, and an unknown name makes the whole pack unreadable.
    const auto record = AppliedProtectionPackRecord::from(pack);
    EXPECT_EQ(record.initialSource, "manageRules");
    manager.write([&](SQLite::Database& db) { records::insert(db, record); });
    const auto stored = manager.read([&](SQLite::Database& db) {
        return records::fetchOne<AppliedProtectionPackRecord>(db, pack.id);
    });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toAppliedProtectionPack(), pack);

    auto unknown = record;
    unknown.initialSource = "wizard";
    EXPECT_EQ(unknown.toAppliedProtectionPack(), std::nullopt);
}

TEST(RowRecordTests, OverrideRowsOfEachReferenceKind) {
    DatabaseManager manager;
    const UUID applied = *UUID::fromString("9D8C7B6A-5F4E-4D3C-8B2A-1F0E9D8C7B6A");
    const auto packRule = RuleReference::protectionPackRule("ssh-keys", applied, "private-keys");
    const auto record = RuleAlertOverrideRecord::from(packRule, RuleAlertMode::notify, Date::fromUnix(1),
                                                      Date::fromUnix(2));
    // A pack rule reference fills the applied pack, pack and pack rule columns and leaves the user
    // and system rule columns NULL.
    EXPECT_EQ(record.ruleReferenceKind, "protection_pack");
    EXPECT_EQ(record.alertMode, "notify");
    EXPECT_EQ(record.appliedPackId, "9D8C7B6A-5F4E-4D3C-8B2A-1F0E9D8C7B6A");
    EXPECT_EQ(record.packId, "ssh-keys");
    EXPECT_EQ(record.packRuleId, "private-keys");
    EXPECT_EQ(record.userRuleId, std::nullopt);
    EXPECT_EQ(record.systemRuleId, std::nullopt);

    // Save without a conflict clause: the second save updates the row.
    auto quiet = RuleAlertOverrideRecord::from(packRule, RuleAlertMode::none, Date::fromUnix(1), Date::fromUnix(3));
    manager.write([&](SQLite::Database& db) {
        records::save(db, record);
        records::save(db, quiet);
    });
    // Both saves target the same rule reference, so the second replaced the first. Only the later
    // alert mode and update time remain.
    const auto rows = manager.read([](SQLite::Database& db) { return records::fetchAll<RuleAlertOverrideRecord>(db); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], quiet);
    // Column enumerators map to snake_case column names.
    EXPECT_EQ(RuleAlertOverrideRecord::columnName(RuleAlertOverrideRecord::Columns::alertMode), "alert_mode");
}

TEST(RowRecordTests, SaveUpdatesOrInsertsAndDeleteRemoves) {
    DatabaseManager manager;
    const SettingRecord first{"protectedPaths", "[\"/srv\"]", Date::fromUnix(100)};
    const SettingRecord second{"protectedPaths", "[]", Date::fromUnix(200)};
    manager.write([&](SQLite::Database& db) {
        records::save(db, first, ConflictResolution::replace);
        records::save(db, second, ConflictResolution::replace);
    });
    EXPECT_EQ(manager.read([](SQLite::Database& db) { return records::fetchOne<SettingRecord>(db, "protectedPaths"); }),
              second);
    // deleteOne reports whether a row was removed: true the first time, false once the key is
    // gone.
    EXPECT_TRUE(manager.write([&](SQLite::Database& db) { return records::deleteOne(db, second); }));
    EXPECT_FALSE(manager.write([&](SQLite::Database& db) { return records::deleteOne(db, second); }));
    EXPECT_EQ(manager.read([](SQLite::Database& db) { return records::fetchOne<SettingRecord>(db, "protectedPaths"); }),
              std::nullopt);

    // The row is inserted and read back whole, so every counter and the update time must survive
    // unchanged.
    const DailyStatsRecord day{86400, "/usr/bin/ssh", "AUTH_OPEN", 1, 2, 3, 1, 2, 6, 90000};
    manager.write([&](SQLite::Database& db) { records::insert(db, day); });
    EXPECT_EQ(manager.read([](SQLite::Database& db) { return records::fetchAll<DailyStatsRecord>(db); }),
              std::vector<DailyStatsRecord>{day});
}
