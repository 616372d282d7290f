/*
 * Checks the settings records: the raw texts of DefaultHandling and SettingKey, the mapping
 * between DefaultHandling and Decision, and the JSON coding of AppSettings. expectRawTexts takes
 * pairs of value and text, which must map both ways, followed by texts that must fail to decode.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/policy/AppSettings.hpp"
#include "core/policy/DefaultHandling.hpp"
#include "core/policy/SettingKey.hpp"

using namespace pellmark;

TEST(DefaultHandlingTests, RawTexts) {
    // The refused texts show that matching is exact: a capitalised, camel-case or hyphenated
    // spelling is refused, as are an unrelated word and the empty string.
    pellmark::testing::expectRawTexts<DefaultHandling>(
        {{DefaultHandling::allow, "allow"},
         {DefaultHandling::pendingAllow, "pending_allow"},
         {DefaultHandling::pendingBlock, "pending_block"},
         {DefaultHandling::block, "block"}},
        {"Allow", "pendingAllow", "pending-allow", "deny", ""});
}

TEST(DefaultHandlingTests, DecisionsMapBothWays) {
    // decision and defaultHandlingFrom invert each other for all four values. The two pending
    // values map to deferred decisions whose immediate action is allow or deny.
    const std::pair<DefaultHandling, Decision> cases[] = {
        {DefaultHandling::allow, Decision::allow()},
        {DefaultHandling::pendingAllow, Decision::deferred(ImmediateAction::allow)},
        {DefaultHandling::pendingBlock, Decision::deferred(ImmediateAction::deny)},
        {DefaultHandling::block, Decision::deny()},
    };
    for (const auto& [handling, expected] : cases) {
        EXPECT_EQ(decision(handling), expected) << rawValue(handling);
        EXPECT_EQ(defaultHandlingFrom(expected), handling) << rawValue(handling);
    }
}

TEST(SettingKeyTests, RawTexts) {
    // Most keys are camelCase, but the recovery keys are snake_case, so the camelCase
    // "lastRecoveryAt" is refused along with case variants and the empty string.
    pellmark::testing::expectRawTexts<SettingKey>(
        {{SettingKey::defaultAction, "defaultAction"},
         {SettingKey::cacheTtlSeconds, "cacheTtlSeconds"},
         {SettingKey::maxEvents, "maxEvents"},
         {SettingKey::maxEventAgeDays, "maxEventAgeDays"},
         {SettingKey::protectedPaths, "protectedPaths"},
         {SettingKey::defaultHandling, "defaultHandling"},
         {SettingKey::signedDefaultHandling, "signedDefaultHandling"},
         {SettingKey::untrustedDefaultHandling, "untrustedDefaultHandling"},
         {SettingKey::maxDatabaseSizeMB, "maxDatabaseSizeMB"},
         {SettingKey::isProtectionPaused, "isProtectionPaused"},
         {SettingKey::lastRecoveryAt, "last_recovery_at"},
         {SettingKey::lastRecoverySource, "last_recovery_source"},
         {SettingKey::lastRecoveryKind, "last_recovery_kind"},
         {SettingKey::lastRecoveryDetail, "last_recovery_detail"},
         {SettingKey::lastRecoveryMigrationName, "last_recovery_migration_name"},
         {SettingKey::lastRecoveryAcknowledgedAt, "last_recovery_acknowledged_at"}},
        {"lastRecoveryAt", "MaxEvents", "maxevents", ""});
}

TEST(AppSettingsTests, DefaultsEncodeAsTheirTexts) {
    // Default and signed handling both default to pending_allow, untrusted handling to
    // pending_block, and protection is not paused. Keys are written in this fixed order.
    EXPECT_EQ(json::encode(AppSettings::defaults()),
              R"({"defaultHandling":"pending_allow","signedDefaultHandling":"pending_allow",)"
              R"("untrustedDefaultHandling":"pending_block","isProtectionPaused":false})");
    // A non-default combination with the pause set must survive encoding and decoding unchanged.
    pellmark::testing::expectRoundTrip(AppSettings{DefaultHandling::block, DefaultHandling::allow,
                                                   DefaultHandling::pendingAllow, true});
}

TEST(AppSettingsTests, MissingOrNullPauseReadsAsRunning) {
    // A missing or null isProtectionPaused reads as false, while the three handling keys are still
    // decoded normally.
    for (const char* text : {
             R"({"defaultHandling":"allow","signedDefaultHandling":"block","untrustedDefaultHandling":"block"})",
             R"({"defaultHandling":"allow","signedDefaultHandling":"block","untrustedDefaultHandling":"block",)"
             R"("isProtectionPaused":null})",
         }) {
        const auto settings = json::decode<AppSettings>(text);
        EXPECT_FALSE(settings.isProtectionPaused) << text;
        EXPECT_EQ(settings.defaultHandling, DefaultHandling::allow);
        EXPECT_EQ(settings.signedDefaultHandling, DefaultHandling::block);
    }
}

TEST(AppSettingsTests, RefusesIncompleteOrMistypedObjects) {
    using Kind = DecodingError::Kind;
    // Each object leaves out one of the three handling keys, and any one of them missing is
    // keyNotFound.
    const auto failures = {
        R"({"signedDefaultHandling":"block","untrustedDefaultHandling":"block"})",
        R"({"defaultHandling":"allow","untrustedDefaultHandling":"block"})",
        R"({"defaultHandling":"allow","signedDefaultHandling":"block"})",
    };
    for (const char* text : failures) {
        EXPECT_EQ(pellmark::testing::decodingFailure<AppSettings>(text).kind(), Kind::keyNotFound) << text;
    }
    // A wrongly capitalised handling text is dataCorrupted, whereas a string in place of the
    // boolean pause is typeMismatch.
    EXPECT_EQ(pellmark::testing::decodingFailure<AppSettings>(
                  R"({"defaultHandling":"Allow","signedDefaultHandling":"block","untrustedDefaultHandling":"block"})")
                  .kind(),
              Kind::dataCorrupted);
    EXPECT_EQ(pellmark::testing::decodingFailure<AppSettings>(
                  R"({"defaultHandling":"allow","signedDefaultHandling":"block","untrustedDefaultHandling":"block",)"
                  R"("isProtectionPaused":"yes"})")
                  .kind(),
              Kind::typeMismatch);
}
