/*
 * Exercises the check box, radio group, toggle switch and selectable list row with simulated mouse
 * and key input. User actions reach each control's callback or signal, while changes made in code
 * stay silent. Callbacks append to vectors or counters, or a signal spy records them, so each test
 * checks the exact sequence. The radio tests also cover grid layout with columns and fixed card
 * heights. The list row tests cover truncation of long text and how hover and the selected state
 * decide the background.
 */
#include "tests/ui/KitTestSupport.hpp"

#include "ui/controls/PMCheckbox.hpp"
#include "ui/controls/PMRadioGroup.hpp"
#include "ui/controls/PMSelectionListRow.hpp"
#include "ui/controls/PMToggleSwitch.hpp"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <vector>

namespace pellmark::test {
namespace {

class SelectionTest : public KitTest {};

// The third field takes each form once: a string, no value, and an empty string.
std::vector<PMRadioOption> threeOptions() {
    return {{QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("First")},
            {QStringLiteral("b"), QStringLiteral("Beta"), std::nullopt},
            {QStringLiteral("c"), QStringLiteral("Gamma"), QString()}};
}

TEST_F(SelectionTest, CheckboxReportsUserFlipsOnly) {
    PMCheckbox box(QStringLiteral("Alert me"), false);
    box.show();
    std::vector<bool> flips;
    box.onToggle = [&](bool on) { flips.push_back(on); };
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_EQ(flips, std::vector<bool>{true});
    // After the click turns the box on, its accessible description reports the checked state as
    // "1".
    EXPECT_EQ(box.accessibleDescription(), QStringLiteral("1"));
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_EQ(flips, (std::vector<bool>{true, false}));
    // Setting the state from code does not call onToggle, so the count stays at the two user
    // flips.
    box.setCheckedState(true);
    EXPECT_EQ(flips.size(), 2u);
    EXPECT_TRUE(box.checkedState());
    EXPECT_EQ(box.accessibleDescription(), QStringLiteral("1"));
    // Disabling switches the title to the secondary text colour, and enabling restores the primary
    // one.
    box.setEnabled(false);
    EXPECT_EQ(box.titleColor(), currentTheme()->textSecondary().resolved(PMAppearanceVariant::light));
    box.setEnabled(true);
    EXPECT_EQ(box.titleColor(), currentTheme()->textPrimary().resolved(PMAppearanceVariant::light));
}

TEST_F(SelectionTest, RadioCardsAnswerClicksAndArrows) {
    PMRadioGroup group(threeOptions(), QStringLiteral("a"));
    group.resize(300, 200);
    group.show();
    QApplication::processEvents();
    std::vector<QString> chosen;
    group.onSelectionChanged = [&](const QString& id) { chosen.push_back(id); };

    // Clicking the card that is already selected still reports its id.
    QTest::mouseClick(group.cards()[0], Qt::LeftButton);
    EXPECT_EQ(chosen, std::vector<QString>{QStringLiteral("a")}); // again, still told
    group.setFocus();
    // Down and Right both step forward. The second Right at the last card stays on c and, as the
    // count below shows, is not reported.
    QTest::keyClick(&group, Qt::Key_Down);
    EXPECT_EQ(group.selectedId(), QStringLiteral("b"));
    QTest::keyClick(&group, Qt::Key_Right);
    QTest::keyClick(&group, Qt::Key_Right); // no wrap
    EXPECT_EQ(group.selectedId(), QStringLiteral("c"));
    // A click near the top-right corner of the first card still selects it, so the whole card
    // answers clicks.
    QTest::mouseClick(group.cards()[0], Qt::LeftButton, {}, QPoint(group.cards()[0]->width() - 5, 5));
    QTest::keyClick(&group, Qt::Key_Up); // no wrap backwards
    // Four reports: a, b, c, then a again. The Right at the end and the Up at the start add
    // nothing.
    EXPECT_EQ(chosen.size(), 4u);
    EXPECT_TRUE(group.cards()[0]->isSelected());
    EXPECT_EQ(group.cards()[0]->backgroundColor(),
              currentTheme()->selectionBackground().resolved(PMAppearanceVariant::light));

    // An unknown id clears every card's selection. After that, Down neither selects a card nor
    // reports anything.
    group.setSelectedId(QStringLiteral("nothing"));
    for (auto* card : group.cards()) EXPECT_FALSE(card->isSelected());
    QTest::keyClick(&group, Qt::Key_Down);
    EXPECT_EQ(chosen.size(), 4u);
}

TEST_F(SelectionTest, RadioGridRowsSpacingAndFixedHeights) {
    std::vector<PMRadioOption> five;
    for (int i = 0; i < 5; ++i) five.push_back({QString::number(i), QStringLiteral("Option %1").arg(i), std::nullopt});
    // Five options in 2 columns with 52-pixel cards. The grid uses spacing 6 and padding 10,
    // against 8 and 12 for a single column.
    PMRadioGroup grid(five, QStringLiteral("0"), 2, 52);
    EXPECT_EQ(grid.optionSpacing(), 6);
    EXPECT_EQ(grid.padding(), 10);
    grid.resize(400, 300);
    grid.show();
    QApplication::processEvents();
    // With five cards in two columns, cards 2 and 3 share the second row, and card 4 sits alone on
    // a third row spanning the full width. Cards that share a row take at most half the width.
    EXPECT_EQ(grid.cards()[4]->width(), grid.width());
    EXPECT_LT(grid.cards()[0]->width(), grid.width() / 2 + 1);
    for (auto* card : grid.cards()) EXPECT_EQ(card->height(), 52);
    EXPECT_EQ(grid.cards()[2]->y(), grid.cards()[3]->y());

    // A negative column count falls back to one column.
    PMRadioGroup single(threeOptions(), QStringLiteral("a"), -3);
    EXPECT_EQ(single.columns(), 1);
    EXPECT_EQ(single.optionSpacing(), 8);
    EXPECT_EQ(single.padding(), 12);
}

TEST_F(SelectionTest, ToggleSwitchFlipsByUserWithASignalAndSilentlyInCode) {
    PMToggleSwitch toggle(QStringLiteral("toggle"));
    // The switch has a fixed 44 by 24 size before it is ever shown.
    EXPECT_EQ(toggle.size(), QSize(44, 24));
    EXPECT_EQ(toggle.sizeHint(), QSize(44, 24));
    QSignalSpy flips(&toggle, &PMToggleSwitch::flipped);

    toggle.setOn(true); // off screen: moved at once, no signal
    // The on position puts the knob at x 22.
    EXPECT_EQ(toggle.knobX(), 22);
    EXPECT_EQ(flips.count(), 0);
    toggle.setOn(false);

    toggle.show();
    // A user click emits flipped with true and starts a slide. The slide must end within two
    // seconds, with the knob in the on position.
    QTest::mouseClick(&toggle, Qt::LeftButton);
    ASSERT_EQ(flips.count(), 1);
    EXPECT_TRUE(flips.at(0).at(0).toBool());
    EXPECT_TRUE(toggle.isOn());
    EXPECT_TRUE(toggle.isSliding());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toggle.isSliding(); }, 2000));
    EXPECT_EQ(toggle.knobX(), 22);
    EXPECT_EQ(toggle.accessibleDescription(), QStringLiteral("on"));

    toggle.setFocus();
    // Space flips the focused switch back off and emits a second signal.
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_EQ(flips.count(), 2);
    EXPECT_FALSE(toggle.isOn());

    toggle.setEnabled(false);
    // A disabled switch ignores clicks, with no signal and no change of state.
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(flips.count(), 2);
    EXPECT_FALSE(toggle.isOn());
}

TEST_F(SelectionTest, SelectionRowConfiguredByTheOwnerAndActivatedByTheUser) {
    PMSelectionListRow row(QStringLiteral("pack-row"));
    row.resize(320, 72);
    row.show();
    int selects = 0;
    QTest::mouseClick(&row, Qt::LeftButton); // no closure: nothing
    row.onSelect = [&] { ++selects; };
    // An empty trailing text is not shown. The accessible name and the tooltip come from the later
    // arguments.
    row.configure(QStringLiteral("SSH keys"), QStringLiteral("Summary"), QString(), false, QStringLiteral("SSH keys pack"),
                  QStringLiteral("on"), QStringLiteral("tip"));
    EXPECT_FALSE(row.showsTrailingText());
    EXPECT_EQ(row.toolTip(), QStringLiteral("tip"));
    EXPECT_EQ(row.accessibleName(), QStringLiteral("SSH keys pack"));
    QTest::mouseClick(&row, Qt::LeftButton);
    row.setFocus();
    QTest::keyClick(&row, Qt::Key_Return);
    QTest::keyClick(&row, Qt::Key_Space);
    // The click, Return and Space each call onSelect once, for three in all. The click made before
    // onSelect was set counted nothing.
    EXPECT_EQ(selects, 3);
    EXPECT_FALSE(row.isSelectedRow()); // the owner decides

    // This configure passes no accessible name, and the earlier one stays. The tooltip is cleared.
    row.configure(QStringLiteral("A title long enough to need cutting short before the trailing text"),
                  QStringLiteral("A summary that goes on and on, far longer than two lines of a row this narrow can hold, "
                                 "so the second line has to end in an ellipsis instead of spilling out."),
                  QStringLiteral("12 rules"), true);
    EXPECT_EQ(row.accessibleName(), QStringLiteral("SSH keys pack"));
    EXPECT_TRUE(row.toolTip().isEmpty());
    // Long text is cut with a trailing U+2026 ellipsis: the title to fit beside the trailing text,
    // and the summary to two lines. The row height stays 72.
    EXPECT_TRUE(row.shownTitle().endsWith(QChar(0x2026)));
    const auto lines = row.summaryLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(row.height(), 72);

    const QColor highlighted = currentTheme()->cardBackgroundHover().resolved(PMAppearanceVariant::light);
    // Passing true for selected gives the hover background with no pointer over the row.
    EXPECT_EQ(row.backgroundColor(), highlighted);
    movePointerInto(&row);
    movePointerAway(&row);
    EXPECT_EQ(row.backgroundColor(), highlighted); // selected keeps it
    // Once unselected, the row falls back to the plain card background until the pointer enters.
    row.configure(QStringLiteral("t"), QStringLiteral("s"), std::nullopt, false);
    EXPECT_EQ(row.backgroundColor(), currentTheme()->cardBackground().resolved(PMAppearanceVariant::light));
    movePointerInto(&row);
    EXPECT_EQ(row.backgroundColor(), highlighted);
}

} // namespace
} // namespace pellmark::test
