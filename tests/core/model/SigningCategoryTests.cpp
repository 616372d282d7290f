/*
 * Checks the signing-category, rule-source and alert-mode enums: their exact raw texts, the texts
 * they refuse, their labels, and which signer classes each category accepts. expectRawTexts takes
 * the valid pairs and then strings that must not parse, so matching must be exact and
 * case-sensitive. The acceptance table also covers a process whose signer class is unknown.
 */
#include <gtest/gtest.h>

#include "support/CodingTestSupport.hpp"
#include "core/model/RuleAlertMode.hpp"
#include "core/model/RuleSource.hpp"
#include "core/model/SigningCategory.hpp"

using namespace pellmark;

TEST(SigningCategoryTests, RawTextsAndLabels) {
    using C = SigningCategory;
    // unsigned_ has a trailing underscore in code, but its raw text is plain "unsigned". The
    // rejected list shows that case and spelling must match exactly and that the empty string is
    // refused.
    pellmark::testing::expectRawTexts<C>(
        {{C::any, "any"}, {C::appleAnchored, "appleAnchored"}, {C::appleSigned, "appleSigned"},
         {C::appleSystem, "appleSystem"}, {C::thirdPartySigned, "thirdPartySigned"}, {C::adHocSigned, "adHocSigned"},
         {C::unsigned_, "unsigned"}, {C::untrusted, "untrusted"}},
        {"Any", "UNTRUSTED", "AppleSigned", "adhocSigned", ""});

    // Only any has no badge; every other category has both a display label and a short badge.
    const struct { C category; const char* display; std::optional<std::string_view> badge; } labels[] = {
        {C::any, "Any Process", std::nullopt},
        {C::appleAnchored, "Apple or Notarized", "Notarized"},
        {C::appleSigned, "Apple Signed", "Apple"},
        {C::appleSystem, "Apple Platform", "Platform"},
        {C::thirdPartySigned, "Developer ID", "Dev ID"},
        {C::adHocSigned, "Ad-Hoc Signed", "Ad-Hoc"},
        {C::unsigned_, "Unsigned", "Unsigned"},
        {C::untrusted, "Untrusted (Ad-Hoc + Unsigned)", "Untrusted"},
    };
    for (const auto& l : labels) {
        EXPECT_EQ(displayLabel(l.category), l.display);
        EXPECT_EQ(badgeLabel(l.category), l.badge) << l.display;
    }
}

TEST(SigningCategoryTests, AcceptedSignerClasses) {
    using C = SigningCategory;
    // Columns: appleSystem, appStore, developerID, adHoc, unsigned, no class known.
    const struct { C category; std::array<bool, 6> accepts; } table[] = {
        {C::any, {true, true, true, true, true, true}},
        {C::appleAnchored, {true, true, true, false, false, false}},
        {C::appleSigned, {true, true, false, false, false, false}},
        {C::appleSystem, {true, false, false, false, false, false}},
        {C::thirdPartySigned, {false, false, true, false, false, false}},
        {C::adHocSigned, {false, false, false, true, false, false}},
        {C::unsigned_, {false, false, false, false, true, false}},
        {C::untrusted, {false, false, false, true, true, false}},
    };
    // The last column is std::nullopt, a process with no known signer class, and only any accepts
    // it.
    const std::array<std::optional<SignerType>, 6> columns{SignerType::appleSystem, SignerType::appStore,
                                                           SignerType::developerID, SignerType::adHoc,
                                                           SignerType::unsigned_, std::nullopt};
    for (const auto& row : table) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(matches(row.category, columns[i]), row.accepts[i])
                << rawValue(row.category) << " / " << (columns[i] ? rawValue(*columns[i]) : "none");
            // For a known class, the overload taking a plain SignerType must agree with the
            // optional one.
            if (columns[i]) {
                EXPECT_EQ(matches(row.category, *columns[i]), row.accepts[i]);
            }
        }
    }
}

TEST(RuleSourceTests, RawTextsAndSameTierRank) {
    pellmark::testing::expectRawTexts<RuleSource>(
        {{RuleSource::user, "user"}, {RuleSource::pack, "pack"}, {RuleSource::system, "system"},
         {RuleSource::mdm, "mdm"}},
        {"User", "MDM", "built-in"});
    // Within the same tier only user rules rank higher; pack, system and mdm all tie at 0.
    EXPECT_EQ(sameTierPrecedenceRank(RuleSource::user), 1);
    EXPECT_EQ(sameTierPrecedenceRank(RuleSource::pack), 0);
    EXPECT_EQ(sameTierPrecedenceRank(RuleSource::system), 0);
    EXPECT_EQ(sameTierPrecedenceRank(RuleSource::mdm), 0);
}

TEST(RuleAlertModeTests, RawTexts) {
    // Raw texts are lowercase and exact, and "alert" is refused as text for notify.
    pellmark::testing::expectRawTexts<RuleAlertMode>({{RuleAlertMode::none, "none"}, {RuleAlertMode::notify, "notify"}},
                                                     {"None", "alert", ""});
}
