/*
 * Checks the default theme's colour slots under all four appearance variants. Derived slots are
 * checked too: disabled control background is the control colour at 0.55 alpha, and the focused
 * border and toggle-on track are exactly the accent. The shared theme manager's observer list, the
 * typography scale, the contrast helpers and case-exact raw-value parsing are covered as well.
 * Each test is independent apart from the manager, which is a process-wide singleton.
 */
#include "tests/ui/KitTestSupport.hpp"

#include "ui/controls/PMActionBadge.hpp"
#include "ui/controls/PMIdentityBadge.hpp"
#include "ui/style/PMContrast.hpp"
#include "ui/theme/PMDefaultTheme.hpp"
#include "ui/theme/PMThemeManager.hpp"
#include "ui/theme/PMTypography.hpp"

#include <vector>

namespace pellmark::test {
namespace {

// Parses a "#RRGGBB" name into a QColor.
QColor hex(const char* text) { return QColor(QString::fromLatin1(text)); }

// slot is a pointer to a PMTheme member function, called as (theme.*c.slot)(), so one table row
// covers one slot under all four variants.
struct SlotCase {
    const char* name;
    PMThemeSlot slot;
    const char* light;
    const char* dark;
    const char* highContrastLight;
    const char* highContrastDark;
};

// The hexadecimal forms are the nearest 8-bit values of the theme's
// components.
const std::vector<SlotCase> slotCases = {
    {"accent", &PMTheme::accent, "#007AFF", "#0A85FF", "#007AFF", "#0A85FF"},
    {"windowBackground", &PMTheme::windowBackground, "#F5F0EA", "#121212", "#F5F0EA", "#121212"},
    {"secondaryBackground", &PMTheme::secondaryBackground, "#F5F0EA", "#16181C", "#F2EDE4", "#1C1F25"},
    {"cardBackground", &PMTheme::cardBackground, "#FCFBF9", "#1F2329", "#FFFFFD", "#282D35"},
    {"selectionBackground", &PMTheme::selectionBackground, "#AEC4DE", "#243244", "#7A98B8", "#385676"},
    {"textSecondary", &PMTheme::textSecondary, "#66615C", "#A1A1AA", "#414149", "#C4C7D1"},
    {"textOnWarning", &PMTheme::textOnWarning, "#111827", "#111827", "#111827", "#111827"},
    {"controlBorder", &PMTheme::controlBorder, "#B3BCCC", "#7C828F", "#646E80", "#99A2B4"},
    {"toggleKnob", &PMTheme::toggleKnob, "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF"},
};

TEST(PMDefaultThemeTest, SlotsResolvePerLook) {
    const PMDefaultTheme theme;
    for (const auto& c : slotCases) {
        SCOPED_TRACE(c.name);
        // The call goes through the member pointer with the usual virtual dispatch, so it reaches
        // PMDefaultTheme's override.
        const PMColor color = (theme.*c.slot)();
        EXPECT_TRUE(sameColor(color.resolved(PMAppearanceVariant::light), hex(c.light)));
        EXPECT_TRUE(sameColor(color.resolved(PMAppearanceVariant::dark), hex(c.dark)));
        EXPECT_TRUE(sameColor(color.resolved(PMAppearanceVariant::highContrastLight), hex(c.highContrastLight)));
        EXPECT_TRUE(sameColor(color.resolved(PMAppearanceVariant::highContrastDark), hex(c.highContrastDark)));
    }
}

TEST(PMDefaultThemeTest, DisabledControlIsControlAtReducedAlphaAndFocusIsAccent) {
    const PMDefaultTheme theme;
    for (auto variant : {PMAppearanceVariant::light, PMAppearanceVariant::dark, PMAppearanceVariant::highContrastLight,
                         PMAppearanceVariant::highContrastDark}) {
        QColor control = theme.controlBackground().resolved(variant);
        // The expected disabled colour is rebuilt from the control colour at alpha 0.55, and it is
        // compared with sameColor rather than == because of the float alpha.
        control.setAlphaF(0.55f);
        EXPECT_TRUE(sameColor(theme.controlBackgroundDisabled().resolved(variant), control));
        // Exact equality here: the focused border and the on-track must resolve to the same colour
        // as accent under every variant.
        EXPECT_EQ(theme.controlBorderFocused().resolved(variant), theme.accent().resolved(variant));
        EXPECT_EQ(theme.toggleTrackOn().resolved(variant), theme.accent().resolved(variant));
    }
}

TEST(PMThemeManagerTest, ObserversAreToldOfNewThemesOnlyAndCanLeave) {
    // The manager is shared by the whole process, so the test removes its observer before
    // returning; it leaves a default theme installed.
    auto& manager = PMThemeManager::shared();
    int calls = 0;
    const auto id = manager.addObserver([&](const PMTheme&) { ++calls; });
    // Adding an observer does not call it with the current theme; only a later setCurrent does.
    EXPECT_EQ(calls, 0);
    manager.setCurrent(std::make_shared<PMDefaultTheme>());
    EXPECT_EQ(calls, 1);
    manager.removeObserver(id);
    // Removing an id that was never added is harmless: no throw and no effect on other observers.
    manager.removeObserver(UUID::random());
    manager.setCurrent(std::make_shared<PMDefaultTheme>());
    // Still 1: the removed observer is not told of the second theme.
    EXPECT_EQ(calls, 1);
}

TEST(PMTypographyTest, SizesAndWeights) {
    // Pixel sizes, not point sizes, are fixed: 28, 22, 13 and 11 for the four checked styles.
    EXPECT_EQ(PMTypography::largeTitle().pixelSize(), 28);
    EXPECT_EQ(PMTypography::largeTitle().weight(), QFont::Bold);
    EXPECT_EQ(PMTypography::title().pixelSize(), 22);
    EXPECT_EQ(PMTypography::headline().weight(), QFont::DemiBold);
    EXPECT_EQ(PMTypography::body().pixelSize(), 13);
    EXPECT_EQ(PMTypography::bodyMedium().weight(), QFont::Medium);
    EXPECT_EQ(PMTypography::caption().pixelSize(), 11);
    EXPECT_EQ(PMTypography::captionSemibold().weight(), QFont::DemiBold);
}

TEST(PMContrastTest, RatiosAndReadableFills) {
    // White on black is the maximum ratio of 21 and any colour on itself gives 1.
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 0.001);
    const QColor accent = hex("#007AFF");
    // The plain accent on white falls below readableTextContrast, so readableFill has to darken it
    // until the ratio reaches the threshold.
    EXPECT_LT(contrastRatio(accent, Qt::white), readableTextContrast);
    const QColor deepened = readableFill(accent, Qt::white);
    EXPECT_GE(contrastRatio(deepened, Qt::white), readableTextContrast);
    // Already readable: left alone.
    EXPECT_EQ(readableFill(hex("#FF9400"), hex("#111827")), hex("#FF9400"));
}

TEST(PMRawValuesTest, ExactMatchesOnly) {
    // Matching is exact and case-sensitive: identity tiers use lower camel case ("teamID"), action
    // types upper case ("WRITE"), and any other casing yields nullopt.
    EXPECT_EQ(identityTierFromRawValue(QStringLiteral("teamID")), PMIdentityTier::teamID);
    EXPECT_EQ(identityTierFromRawValue(QStringLiteral("certificateHash")), PMIdentityTier::certificateHash);
    EXPECT_FALSE(identityTierFromRawValue(QStringLiteral("TeamID")).has_value());
    EXPECT_EQ(actionTypeFromRawValue(QStringLiteral("WRITE")), PMActionType::write);
    EXPECT_FALSE(actionTypeFromRawValue(QStringLiteral("write")).has_value());
}

} // namespace
} // namespace pellmark::test
