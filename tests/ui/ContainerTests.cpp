/*
 * Exercises the kit's container widgets, style factories and layout helpers. Each test builds a
 * widget and shows it when geometry or pointer events matter, then checks geometry, theme colours,
 * accessible text and how callbacks are wired. Every test runs on KitTest, so each starts from the
 * default theme with no forced darkness and a fresh fake desktop that is not dark. Expected
 * colours are therefore the theme's light variant. Events are processed after showing so layouts
 * have settled before any geometry is read.
 */
#include "tests/ui/KitTestSupport.hpp"

#include "ui/containers/PMActivityRow.hpp"
#include "ui/containers/PMCard.hpp"
#include "ui/containers/PMDivider.hpp"
#include "ui/containers/PMFooter.hpp"
#include "ui/containers/PMHeader.hpp"
#include "ui/containers/PMSectionHeader.hpp"
#include "ui/containers/PMStatCard.hpp"
#include "ui/controls/PMBadge.hpp"
#include "ui/controls/PMFilledButton.hpp"
#include "ui/controls/PMIconButton.hpp"
#include "ui/controls/PMOutlineButton.hpp"
#include "ui/style/PMFactories.hpp"
#include "ui/style/PMLayoutHelpers.hpp"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QScrollArea>
#include <QTableView>
#include <QTest>

namespace pellmark::test {
namespace {

// Adds nothing to KitTest; it only groups these tests under one fixture name.
class ContainerTest : public KitTest {};

// Calls the given PMTheme member-function slot on the current theme and resolves it for the light
// variant, the colour a widget shows on the fake desktop's default, non-dark setting.
QColor lightOf(PMThemeSlot slot) { return ((*currentTheme()).*slot)().resolved(PMAppearanceVariant::light); }

TEST_F(ContainerTest, CardHostsContentInsideItsPaddingAndHoversUnlessTurnedOff) {
    // The 20 is the padding: in a 200 by 120 card the content view is expected at (20, 20) with
    // size 200 − 2·20 = 160 by 120 − 2·20 = 80.
    PMCard card(20);
    auto* content = new QWidget;
    // Added content is expected to become a child of the content view, not of the card itself, so
    // the padding applies to it.
    card.addSubview(content);
    EXPECT_EQ(content->parentWidget(), card.contentView());
    card.resize(200, 120);
    card.show();
    // Lets the pending layout run so the content view's geometry is final before it is compared.
    QApplication::processEvents();
    EXPECT_EQ(card.contentView()->geometry(), QRect(20, 20, 160, 80));

    EXPECT_EQ(card.backgroundColor(), lightOf(&PMTheme::cardBackground));
    // A real pointer move makes Qt send the enter event, so the hover colour comes through the
    // card's own event handling.
    movePointerInto(&card);
    EXPECT_EQ(card.backgroundColor(), lightOf(&PMTheme::cardBackgroundHover));
    movePointerAway(&card);
    EXPECT_EQ(card.backgroundColor(), lightOf(&PMTheme::cardBackground));
    // With the hover effect off, entering again must leave the resting colour in place; the
    // pointer was moved away first so this is a fresh entry.
    card.setShowsHoverEffect(false);
    movePointerInto(&card);
    EXPECT_EQ(card.backgroundColor(), lightOf(&PMTheme::cardBackground));
}

TEST_F(ContainerTest, StatCardShowsTheFigureAndItsLine) {
    // The title is shown upper-cased while the accessible name keeps the given spelling; before
    // any update the figure reads "0" and the subline is hidden.
    PMStatCard card(QStringLiteral("Events today"), QStringLiteral("stat-events"));
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("EVENTS TODAY"));
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Events today"));
    EXPECT_EQ(card.valueLabel()->text(), QStringLiteral("0"));
    EXPECT_TRUE(card.sublineLabel()->isHidden());

    card.update(12840, currentTheme()->textPrimary(), QStringLiteral("+8%"));
    // The figure is formatted with the default locale's grouping, so the expected text is built
    // the same way rather than written out; 12840 reads "12,840" under a US English locale.
    const QString figure = QLocale().toString(12840LL);
    EXPECT_EQ(card.valueLabel()->text(), figure);
    EXPECT_FALSE(card.sublineLabel()->isHidden());
    // The subline takes the theme's secondary text colour, independent of the textPrimary colour
    // passed for the figure.
    EXPECT_EQ(card.sublineLabel()->currentTextColor(), lightOf(&PMTheme::textSecondary));
    EXPECT_EQ(card.accessibleDescription(), figure + QStringLiteral(", +8%"));

    // An empty subline hides its label again and drops out of the description, leaving just the
    // figure "3".
    card.update(3, currentTheme()->textPrimary(), QString());
    EXPECT_TRUE(card.sublineLabel()->isHidden());
    EXPECT_EQ(card.accessibleDescription(), QStringLiteral("3"));
}

TEST_F(ContainerTest, ActivityRowButtonsCallTheOwnerAndAreReplacedWhole) {
    // The accessible name joins the second and third arguments with " accessing "; the last
    // argument does not appear in it.
    PMActivityRow row(QPixmap(), QStringLiteral("ssh"), QStringLiteral("~/.ssh/id"), QStringLiteral("Read"));
    row.show();
    EXPECT_EQ(row.accessibleName(), QStringLiteral("ssh accessing ~/.ssh/id"));
    EXPECT_GE(row.minimumHeight(), 64);
    int allowed = 0;
    int blocked = 0;
    // The second call must replace the first pair rather than add another; hidden buttons are
    // filtered out below so only the visible pair is counted.
    row.showPendingActions([&] { ++allowed; }, [&] { ++blocked; });
    row.showPendingActions([&] { ++allowed; }, [&] { ++blocked; });
    QApplication::processEvents();
    auto buttons = row.actionsContainer()->findChildren<PMTextButton*>();
    buttons.removeIf([](QWidget* button) { return button->isHidden(); });
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Allow"));
    // Both pairs of closures bump the same counters, so counts of exactly 1 show that each click
    // ran one closure and the first pair is no longer wired.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(blocked, 1);

    // Replacing the buttons from inside the owner's callback is safe.
    row.onAllow = [&] { row.showStatus(PMActivityRow::Status::allowed); };
    // The same Allow button now runs the row's onAllow, which swaps the buttons for a status badge
    // while that button's click is still being handled.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QApplication::processEvents();
    // Flushes deferred deletions so the removed buttons are really gone before the children are
    // counted: one "Allowed" badge and no text buttons.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto badges = row.actionsContainer()->findChildren<PMBadge*>();
    ASSERT_EQ(badges.size(), 1);
    EXPECT_EQ(badges[0]->text(), QStringLiteral("Allowed"));
    EXPECT_TRUE(row.actionsContainer()->findChildren<PMTextButton*>().isEmpty());

    // With onAllow cleared and empty closures passed, buttons are still shown, and clicking one is
    // expected to do nothing.
    row.onAllow = nullptr;
    row.showPendingActions({}, {});
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto quiet = row.actionsContainer()->findChildren<PMTextButton*>();
    QTest::mouseClick(quiet[0], Qt::LeftButton); // no closure: nothing happens
}

TEST_F(ContainerTest, HeaderShowsStatusAndCallsSettings) {
    // The last argument gives object names to the header and its title, status and settings parts,
    // which the test then finds by those names.
    PMHeader header(QStringLiteral("Tolvane"), QStringLiteral("Guard"), {}, PMHeader::defaultTopPadding,
                    {QStringLiteral("header"), QStringLiteral("header-title"), QStringLiteral("header-status"),
                     QStringLiteral("header-settings")});
    header.resize(600, 80);
    header.show();
    QApplication::processEvents();
    EXPECT_EQ(header.height(), 80);
    EXPECT_EQ(header.objectName(), QStringLiteral("header"));
    auto* status = header.findChild<PMStatusIndicator*>(QStringLiteral("header-status"));
    ASSERT_NE(status, nullptr);
    // The status reads "Protected" at first and "Unprotected" after setProtected(false).
    EXPECT_EQ(status->text(), QStringLiteral("Protected"));
    header.setProtected(false);
    EXPECT_EQ(status->text(), QStringLiteral("Unprotected"));

    auto* settings = header.findChild<PMIconButton*>(QStringLiteral("header-settings"));
    ASSERT_NE(settings, nullptr);
    // A click with no handler set must be harmless; once onSettingsTapped is set, one click counts
    // exactly once.
    QTest::mouseClick(settings, Qt::LeftButton); // nobody listens: nothing happens
    int taps = 0;
    header.onSettingsTapped = [&] { ++taps; };
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    // The content sits half the top padding below the bar's centre.
    EXPECT_EQ(header.iconView()->geometry().center().y(), 40 + PMHeader::defaultTopPadding / 2 - 1);
    // QRect::center() uses the inclusive bottom edge, so a box centred on an 80-point bar reports
    // y 39, not 40. The padded header above is checked the same way: 40 plus half the padding,
    // minus 1.
    PMHeader flat(QStringLiteral("T"), QString(), {}, 0);
    flat.resize(600, 80);
    flat.show();
    QApplication::processEvents();
    EXPECT_EQ(flat.iconView()->geometry().center().y(), 39);
}

// Whatever the top padding, the subtitle sits 2 points under the title and
// the pair is centred on the icon, not spread over the bar.
TEST_F(ContainerTest, HeaderKeepsTitleAndSubtitleTogetherOnTheIconsLine) {
    // SCOPED_TRACE tags each failure with the padding being tried: none, 12 and the default.
    for (int padding : {0, 12, PMHeader::defaultTopPadding}) {
        SCOPED_TRACE(padding);
        PMHeader header(QStringLiteral("Tolvane"), QStringLiteral("File access guard"), {}, padding);
        header.resize(600, PMHeader::barHeight);
        header.show();
        QApplication::processEvents();
        const QRect title = header.titleLabel()->geometry();
        const QRect subtitle = header.subtitleLabel()->geometry();
        // Each label gets exactly its size-hint height, so neither is stretched to fill the bar.
        EXPECT_EQ(title.height(), header.titleLabel()->sizeHint().height());
        EXPECT_EQ(subtitle.height(), header.subtitleLabel()->sizeHint().height());
        // QRect::bottom() is inclusive, so the first row under the title is bottom() + 1; for a
        // title from y 20 to 36 the subtitle must start at 39.
        EXPECT_EQ(subtitle.top(), title.bottom() + 1 + 2);
        // Integer halving can land a point off, so the pair's middle may differ from the icon's
        // centre by at most 1.
        const int pairMiddle = (title.top() + subtitle.bottom()) / 2;
        EXPECT_LE(std::abs(pairMiddle - header.iconView()->geometry().center().y()), 1);
    }
}

TEST_F(ContainerTest, FooterSettersReplaceTheirGroupAndAddedButtonsAreTheCallers) {
    PMFooter footer;
    EXPECT_EQ(footer.height(), 56);
    footer.show();
    // addLeftButton hands its button to the caller; the setLeftButton calls that follow replace
    // the whole left group, so this button ends up hidden.
    PMOutlineButton* added = footer.addLeftButton(QStringLiteral("Extra"));
    int firsts = 0;
    int seconds = 0;
    // The second call replaces the first, including its closure: only "Two" remains, and clicking
    // it runs the second closure, not the first.
    footer.setLeftButton(QStringLiteral("One"), QString(), [&] { ++firsts; });
    footer.setLeftButton(QStringLiteral("Two"), QStringLiteral("plus"), [&] { ++seconds; });
    ASSERT_EQ(footer.leftButtons().size(), 1);
    EXPECT_EQ(footer.leftButtons()[0]->text(), QStringLiteral("Two"));
    EXPECT_TRUE(added->isHidden());
    QTest::mouseClick(footer.leftButtons()[0], Qt::LeftButton);
    EXPECT_EQ(firsts, 0);
    EXPECT_EQ(seconds, 1);

    int rights = 0;
    // A button from addRightButton is not wired to onRightButtonTapped: clicking it leaves the
    // count at 0, since added buttons are the caller's to wire.
    footer.onRightButtonTapped = [&] { ++rights; };
    PMOutlineButton* unwired = footer.addRightButton(QStringLiteral("Later"));
    QTest::mouseClick(unwired, Qt::LeftButton);
    EXPECT_EQ(rights, 0);
}

TEST_F(ContainerTest, SectionHeadersDividersAndFactories) {
    PMSectionHeader header(QStringLiteral("Rules"), PMSectionHeaderStyle::compact);
    // title() follows setTitle, but the accessible name is still built from the title given at
    // construction.
    header.setTitle(QStringLiteral("Changed"));
    EXPECT_EQ(header.title(), QStringLiteral("Changed"));
    EXPECT_EQ(header.accessibleName(), QStringLiteral("Section: Rules"));
    // Margins are left, top, right, bottom: compact keeps only 6 below; standard adds 24 above and
    // 8 below.
    EXPECT_EQ(header.layout()->contentsMargins(), QMargins(0, 0, 0, 6));
    PMSectionHeader standard(QStringLiteral("Rules"), PMSectionHeaderStyle::standard);
    EXPECT_EQ(standard.layout()->contentsMargins(), QMargins(0, 24, 0, 8));

    PMDivider divider;
    divider.resize(200, 1);
    // A padding of 16 on each side of a 200-wide divider gives a line from x 16 that is 200 − 2·16
    // = 168 wide and 1 high.
    divider.setHorizontalPadding(16);
    EXPECT_EQ(divider.lineRect(), QRect(16, 0, 168, 1));
    EXPECT_EQ(divider.height(), 1);

    // The factory's table has no parent, so unique_ptr owns it; 44 becomes the default row height,
    // the column header is hidden and the grid is off.
    std::unique_ptr<QTableView> table(makeStyledTable(44));
    EXPECT_TRUE(table->horizontalHeader()->isHidden());
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 44);
    EXPECT_FALSE(table->showGrid());
    auto* document = new QWidget;
    // The document passed in is expected to become the area's widget, with horizontal scrolling
    // turned off.
    std::unique_ptr<QScrollArea> area(makeStyledScrollArea(document));
    EXPECT_EQ(area->widget(), document);
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    QWidget parent;
    auto* child = new QWidget(&parent);
    // Margins of 20, 10, 40 and 30 inside a 200 by 100 parent leave the child at (20, 10), 200 −
    // 20 − 40 = 140 wide and 100 − 10 − 30 = 60 high.
    pinToParent(child, QMargins(20, 10, 40, 30));
    parent.resize(200, 100);
    parent.show();
    QApplication::processEvents();
    EXPECT_EQ(child->geometry(), QRect(20, 10, 140, 60));
    QWidget orphan;
    // A widget with no parent gets no layout from either helper.
    pinToParent(&orphan, QMargins(1, 1, 1, 1));
    centerInParent(&orphan);
    EXPECT_EQ(orphan.layout(), nullptr);
    // std::nullopt leaves the height limits alone, so the maximum height stays QWIDGETSIZE_MAX
    // while the minimum width becomes 30.
    constrainSize(&orphan, 30, std::nullopt);
    EXPECT_EQ(orphan.minimumWidth(), 30);
    EXPECT_EQ(orphan.maximumHeight(), QWIDGETSIZE_MAX);
    // A parentless widget starts hidden, so the first toggle shows it and the second hides it
    // again.
    toggleVisibility(&orphan);
    EXPECT_FALSE(orphan.isHidden());
    toggleVisibility(&orphan);
    EXPECT_TRUE(orphan.isHidden());
}

} // namespace
} // namespace pellmark::test
