/*
 * Checks the kit's badges and status indicator. Tag and identity badge text must reach the
 * readable contrast ratio on its fill in all four looks. Badges size themselves and describe
 * themselves for accessibility. Each status state gives its dot a particular theme colour, and the
 * action badge shows its action as text. Widgets are built after the look is set through the
 * KitTest fixture's desktop().
 */
#include "tests/ui/KitTestSupport.hpp"

#include "ui/controls/PMActionBadge.hpp"
#include "ui/controls/PMBadge.hpp"
#include "ui/controls/PMIdentityBadge.hpp"
#include "ui/controls/PMStatusIndicator.hpp"
#include "ui/style/PMContrast.hpp"

namespace pellmark::test {
namespace {

class BadgeTest : public KitTest {};

TEST_F(BadgeTest, EveryTaggedTextIsReadableOnItsFillInEveryLook) {
    // Light, dark, light with increased contrast, and dark with increased contrast; the badges are
    // built anew inside the loop, after each switch.
    const std::pair<bool, bool> looks[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& [dark, contrast] : looks) {
        desktop().setDark(dark);
        desktop().setIncreasedContrast(contrast);
        for (auto style : {PMBadgeStyle::allowed, PMBadgeStyle::blocked, PMBadgeStyle::pending, PMBadgeStyle::neutral}) {
            PMBadge badge(QStringLiteral("Tag"), style);
            // The style's integer value identifies which badge failed.
            SCOPED_TRACE(static_cast<int>(style));
            EXPECT_GE(contrastRatio(badge.fillColor(), badge.textColor()), readableTextContrast);
        }
        for (auto tier : {PMIdentityTier::teamID, PMIdentityTier::signingID, PMIdentityTier::certificateHash,
                          PMIdentityTier::path}) {
            // An empty value is enough, since only the tier's fill and text colours are compared.
            PMIdentityBadge badge(tier, QString());
            SCOPED_TRACE(rawValue(tier).toStdString());
            EXPECT_GE(contrastRatio(badge.fillColor(), badge.textColor()), readableTextContrast);
        }
    }
}

TEST_F(BadgeTest, BadgeGrowsWithItsTextAndPendingTakesDarkText) {
    PMBadge badge(QString(), PMBadgeStyle::pending, QStringLiteral("pending-badge"));
    // With no text, the badge hints a width of 16.
    EXPECT_EQ(badge.sizeHint().width(), 16);
    EXPECT_EQ(badge.objectName(), QStringLiteral("pending-badge"));
    EXPECT_EQ(badge.textColor(), currentTheme()->textOnWarning().resolved(PMAppearanceVariant::light));
    const int before = badge.sizeHint().width();
    // update replaces text and style together: the longer text widens the badge, the accessible
    // name follows the text, and the allowed style gives white text.
    badge.update(QStringLiteral("Pending review"), PMBadgeStyle::allowed);
    EXPECT_GT(badge.sizeHint().width(), before);
    EXPECT_EQ(badge.text(), QStringLiteral("Pending review"));
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("Pending review"));
    EXPECT_EQ(badge.textColor(), QColor(Qt::white));
}

TEST_F(BadgeTest, IdentityBadgeKeepsItsSizeAndDescribesItsValue) {
    PMIdentityBadge badge(PMIdentityTier::certificateHash, QString());
    // The identity badge stays 44×18 whatever its value. With no value, the tooltip is the tier's
    // short label and the accessible name ends after the colon. Once a value is set, the tooltip
    // shows the value and the text shows the short label.
    EXPECT_EQ(badge.size(), QSize(44, 18));
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Cert"));
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("Certificate Hash: "));
    badge.update(PMIdentityTier::teamID, QStringLiteral("ABCDE12345"));
    EXPECT_EQ(badge.size(), QSize(44, 18));
    EXPECT_EQ(badge.text(), QStringLiteral("Team"));
    EXPECT_EQ(badge.toolTip(), QStringLiteral("ABCDE12345"));
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("Team ID: ABCDE12345"));
    // signingID counts as stable and path as unstable.
    EXPECT_EQ(badgeStyle(PMIdentityTier::signingID), PMIdentityBadgeStyle::stable);
    EXPECT_EQ(badgeStyle(PMIdentityTier::path), PMIdentityBadgeStyle::unstable);
}

TEST_F(BadgeTest, StatusIndicatorNamesTheStateAndColoursTheDot) {
    struct StatusCase {
        PMStatusIndicatorState state;
        const char* text;
        PMThemeSlot dot;
    };
    const StatusCase cases[] = {
        {PMStatusIndicatorState::protected_, "Protected", &PMTheme::success},
        {PMStatusIndicatorState::monitoringOnly, "Monitoring only", &PMTheme::warning},
        {PMStatusIndicatorState::unprotected, "Unprotected", &PMTheme::danger},
        {PMStatusIndicatorState::disabled, "Disabled", &PMTheme::textSecondary},
    };
    PMStatusIndicator indicator(PMStatusIndicatorState::protected_, QStringLiteral("status"));
    // One indicator is reused through all four states; each is checked for its text, a fixed
    // accessible name, the state text as description, and the dot in that state's slot resolved
    // light.
    for (const auto& c : cases) {
        indicator.setState(c.state);
        EXPECT_EQ(indicator.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(indicator.accessibleName(), QStringLiteral("Protection Status"));
        EXPECT_EQ(indicator.accessibleDescription(), QString::fromLatin1(c.text));
        EXPECT_EQ(indicator.dotColor(), ((*currentTheme()).*c.dot)().resolved(PMAppearanceVariant::light));
    }
    // The same state again still rewrites the description.
    indicator.setAccessibleDescription(QString());
    indicator.setState(PMStatusIndicatorState::disabled);
    EXPECT_EQ(indicator.accessibleDescription(), QStringLiteral("Disabled"));
}

TEST_F(BadgeTest, ActionBadgeReadsItsAction) {
    PMActionBadge badge(PMActionType::write);
    // The action shows in capitals, prefixed with "Action: " for accessibility, in textSecondary.
    EXPECT_EQ(badge.text(), QStringLiteral("WRITE"));
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("Action: WRITE"));
    EXPECT_EQ(badge.currentTextColor(), currentTheme()->textSecondary().resolved(PMAppearanceVariant::light));
}

} // namespace
} // namespace pellmark::test
