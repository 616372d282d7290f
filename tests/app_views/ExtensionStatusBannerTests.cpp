// The dashboard banner as a user meets it: shown and hidden by the values
// it is given, its button clicked, the desktop switched between light and
// dark under it.
#include "tests/ui/KitTestSupport.hpp"

#include "app/views/ExtensionStatusBanner.hpp"
#include "ui/controls/PMFilledButton.hpp"
#include "ui/controls/PMImageView.hpp"
#include "ui/style/PMIcons.hpp"
#include "ui/style/PMLabel.hpp"
#include "ui/theme/PMSystemColors.hpp"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest/QTest>

namespace pellmark::test {
namespace {

// A fixture with no members of its own; every helper such as desktop() and display() comes from
// KitTest.
class ExtensionStatusBannerTest : public KitTest {};

PMAppearanceVariant currentVariant() { return PMAppearance::shared().applicationVariant(); }

// The expected banner background is the tint at alpha 0.1, resolved when this is called, so a call
// made after a look change gives that look's colour.
QColor tintAtTenPercent(const PMColor& tint) { return tint.withAlpha(0.1).resolved(currentVariant()); }

// The icon the banner should show: the symbol at the size it was drawn,
// in the tint resolved for the current look.
::testing::AssertionResult showsSymbol(const ExtensionStatusBanner& banner, const QString& symbol, const PMColor& tint) {
    const QPixmap shown = banner.iconView()->pixmap();
    // A banner with no pixmap fails here instead of comparing two null images.
    if (shown.isNull()) return ::testing::AssertionFailure() << "no icon for " << symbol.toStdString();
    // The expected icon is drawn at the shown pixmap's own width and pixel ratio. That way only
    // the symbol and its tint decide the pixel-for-pixel match, not the size the banner chose.
    const QPixmap expected = symbolPixmap(symbol, static_cast<int>(shown.deviceIndependentSize().width()),
                                          tint.resolved(currentVariant()), shown.devicePixelRatio());
    if (shown.toImage() == expected.toImage()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the icon is not " << symbol.toStdString() << " in the expected tint";
}

// Counts runs of the action for one left click. The result is 0 when the banner ignores the click.
int clicksRun(ExtensionStatusBanner& banner) {
    int runs = 0;
    banner.onActionTapped = [&runs] { ++runs; };
    QTest::mouseClick(banner.actionButton(), Qt::LeftButton);
    // The callback is cleared before returning because it holds a reference to the local runs,
    // which is about to go away.
    banner.onActionTapped = nullptr;
    return runs;
}

TEST_F(ExtensionStatusBannerTest, ANewBannerIsHiddenAndItsButtonDoesNothing) {
    ExtensionStatusBanner banner;
    EXPECT_TRUE(banner.isHidden());
    // A new banner reports the hidden displayable, not an empty or default one.
    EXPECT_EQ(banner.currentDisplayable(), display(ExtensionBannerState::hidden));
    EXPECT_EQ(clicksRun(banner), 0);

    QWidget window;
    // The window owns the child and deletes it. Showing the window must not reveal a banner that
    // was never configured.
    auto* child = new ExtensionStatusBanner(&window);
    window.show();
    EXPECT_TRUE(child->isHidden());
    EXPECT_EQ(clicksRun(*child), 0);
}

TEST_F(ExtensionStatusBannerTest, IdentifiesItselfAndItsPartsToAssistiveTechnologies) {
    QWidget window;
    auto* banner = new ExtensionStatusBanner(&window);
    // Each part is looked up by object name and must be the same object its accessor returns.
    EXPECT_EQ(window.findChild<ExtensionStatusBanner*>(QStringLiteral("dashboard-extension-banner")), banner);
    EXPECT_EQ(banner->findChild<PMLabel*>(QStringLiteral("dashboard-extension-banner-title")), banner->titleLabel());
    EXPECT_EQ(banner->findChild<PMLabel*>(QStringLiteral("dashboard-extension-banner-description")),
              banner->descriptionLabel());
    EXPECT_EQ(banner->findChild<PMFilledButton*>(QStringLiteral("dashboard-extension-banner-action")),
              banner->actionButton());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(banner);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Grouping);

    // The accessible texts are checked only after a failed value is configured, since they come
    // from that value.
    banner->configure(display(ExtensionBannerState::failed));
    EXPECT_EQ(banner->iconView()->accessibleDescription(), QStringLiteral("Extension Failed"));
    EXPECT_EQ(banner->actionButton()->accessibleName(), QStringLiteral("Re-activate"));
}

TEST_F(ExtensionStatusBannerTest, ApprovalShowsThenHiddenOnlyHides) {
    ExtensionStatusBanner banner;
    banner.configure(display(ExtensionBannerState::needsApproval));
    EXPECT_FALSE(banner.isHidden());
    EXPECT_EQ(banner.titleLabel()->text(), QStringLiteral("Extension Needs Approval"));
    EXPECT_EQ(banner.descriptionLabel()->text(), QStringLiteral("Open the service status to approve the Tolvane extension."));
    EXPECT_EQ(banner.actionButton()->title(), QStringLiteral("Open Settings"));
    EXPECT_TRUE(showsSymbol(banner, QStringLiteral("person.badge.key"), PMSystemColors::orange()));
    EXPECT_TRUE(sameColor(banner.backgroundColor(), tintAtTenPercent(PMSystemColors::orange())));

    // The icon image is captured before hiding so the icon can be compared after the hidden value
    // is applied.
    const QImage icon = banner.iconView()->pixmap().toImage();
    banner.configure(display(ExtensionBannerState::hidden));
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(banner.currentDisplayable(), display(ExtensionBannerState::hidden));
    // Hiding changes visibility and the stored displayable only. The texts, icon and background
    // keep the needsApproval content.
    EXPECT_EQ(banner.titleLabel()->text(), QStringLiteral("Extension Needs Approval"));
    EXPECT_EQ(banner.actionButton()->title(), QStringLiteral("Open Settings"));
    EXPECT_EQ(banner.iconView()->pixmap().toImage(), icon);
    EXPECT_TRUE(sameColor(banner.backgroundColor(), tintAtTenPercent(PMSystemColors::orange())));
}

// Every case starts from a failed banner. withAction false leaves onActionTapped unset, so the
// click must do nothing. The two hidden cases hide the banner either by a value or by hide() from
// its owner, and the action must not run even though a callback is set.
TEST_F(ExtensionStatusBannerTest, TheButtonRunsTheActionOnlyWhileAVisibleValueIsShown) {
    const struct {
        const char* name;
        bool withAction;
        std::function<void(ExtensionStatusBanner&)> after;
        int expectedRuns;
    } cases[] = {
        {"failed, with an action", true, [](ExtensionStatusBanner&) {}, 1},
        {"failed, without an action", false, [](ExtensionStatusBanner&) {}, 0},
        {"hidden by a value", true, [](ExtensionStatusBanner& b) { b.configure(display(ExtensionBannerState::hidden)); }, 0},
        {"hidden by its owner", true, [](ExtensionStatusBanner& b) { b.hide(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh banner per case keeps one case's hiding out of the next.
        ExtensionStatusBanner banner;
        banner.configure(display(ExtensionBannerState::failed));
        c.after(banner);
        int runs = 0;
        // The callback is installed after the after step, so hiding always happens while no
        // callback is set.
        if (c.withAction) banner.onActionTapped = [&runs] { ++runs; };
        QTest::mouseClick(banner.actionButton(), Qt::LeftButton);
        EXPECT_EQ(runs, c.expectedRuns);
    }
}

// Every visible value, the extension's and the daemon's, through the same
// view: its icon exists in the kit and every text lands where it belongs.
TEST_F(ExtensionStatusBannerTest, EveryVisibleValueRendersThroughTheSameView) {
    // The daemon state goes through the same display() call and yields the same BannerDisplayable
    // type as the extension states.
    const struct {
        BannerDisplayable value;
        const char* symbol;
        PMColor tint;
    } cases[] = {
        {display(ExtensionBannerState::needsApproval), "person.badge.key", PMSystemColors::orange()},
        {display(ExtensionBannerState::needsReboot), "restart.circle", PMSystemColors::blue()},
        {display(ExtensionBannerState::failed), "exclamationmark.triangle", PMSystemColors::red()},
        {display(DaemonBannerState::unavailable), "bolt.horizontal.circle", PMSystemColors::red()},
    };
    // One banner is reused for every case, so each configure must replace all of the previous
    // value's texts, icon, background and action.
    ExtensionStatusBanner banner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.title);
        banner.configure(c.value);
        EXPECT_FALSE(banner.isHidden());
        EXPECT_EQ(banner.titleLabel()->text().toStdString(), c.value.title);
        EXPECT_EQ(banner.descriptionLabel()->text().toStdString(), c.value.message);
        EXPECT_EQ(banner.actionButton()->title().toStdString(), c.value.actionTitle);
        EXPECT_TRUE(showsSymbol(banner, QString::fromLatin1(c.symbol), c.tint));
        // Whatever the symbol, the drawn image stays no wider than iconSide.
        EXPECT_LE(banner.iconView()->imageRect().width(), ExtensionStatusBanner::iconSide);
        EXPECT_TRUE(sameColor(banner.backgroundColor(), tintAtTenPercent(c.tint)));
        // Every visible value leaves the button active, one run per click.
        EXPECT_EQ(clicksRun(banner), 1);
    }
}

// What the banner paints at a point of its margin: its tint over the
// window colour of the look.
QColor expectedMarginColor(const ExtensionStatusBanner& banner) {
    // Fills a 1×1 premultiplied image with the palette's window colour, then paints the background
    // over it with QPainter's default source-over blend. The tint is at 10% alpha, so the expected
    // pixel is a tenth tint and nine tenths window colour.
    QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
    expected.fill(banner.palette().color(QPalette::Window));
    QPainter painter(&expected);
    painter.fillRect(expected.rect(), banner.backgroundColor());
    painter.end();
    return expected.pixelColor(0, 0);
}

TEST_F(ExtensionStatusBannerTest, SwitchingLightAndDarkRecomputesTheTint) {
    ExtensionStatusBanner banner;
    banner.configure(display(ExtensionBannerState::needsApproval));
    // The fixed size places the margin point, six pixels in and halfway down the 64-pixel height,
    // inside the banner.
    banner.resize(640, 64);
    const QPoint margin(6, 32);
    // Dark, light, then dark again checks both directions of the switch, and that a return to a
    // look recomputes it instead of keeping a stale result.
    for (const bool dark : {true, false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        desktop().setDark(dark);
        EXPECT_TRUE(sameColor(banner.backgroundColor(), tintAtTenPercent(PMSystemColors::orange())));
        EXPECT_TRUE(showsSymbol(banner, QStringLiteral("person.badge.key"), PMSystemColors::orange()));
        // The pixel actually painted in the margin must equal the blend worked out for the current
        // palette and tint.
        EXPECT_TRUE(sameColor(paintedColor(&banner, margin), expectedMarginColor(banner)));
    }

    // Hidden, a change of look leaves it hidden.
    banner.configure(display(ExtensionBannerState::hidden));
    // A look change while the banner is hidden must not show it again.
    desktop().setDark(false);
    EXPECT_TRUE(banner.isHidden());
}

} // namespace
} // namespace pellmark::test
