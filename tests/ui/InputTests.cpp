/*
 * Drives the kit's text field, text view, dropdown and search field as a user would, with typing,
 * clicks and keys through QTest. Focus moves between widgets in a shown, active window, since Qt
 * delivers focus only there. Border, background and text colours are checked against the theme's
 * light variant, along with accessible names and size hints. The tests also check which changes
 * reach the owner's callbacks: user actions do, changes made in code do not.
 */
#include "tests/ui/KitTestSupport.hpp"

#include "ui/controls/PMDropdown.hpp"
#include "ui/controls/PMSearchField.hpp"
#include "ui/controls/PMTextField.hpp"
#include "ui/controls/PMTextView.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

namespace pellmark::test {
namespace {

class InputTest : public KitTest {};

// Resolves a theme slot for the light variant, which the fake desktop shows by default.
QColor lightSlot(PMThemeSlot slot) { return ((*currentTheme()).*slot)().resolved(PMAppearanceVariant::light); }

TEST_F(InputTest, TextFieldTakesTypingShowsFocusAndMarksRejectedText) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new PMTextField(QStringLiteral("Email"));
    auto* other = new PMTextField(QStringLiteral("Name"));
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    // Focus events only flow in the active window, so the window is activated before focus is
    // moved.
    QApplication::setActiveWindow(&window);
    // Focus starts on the other field so the first field's idle border can be read.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(field->borderColor(), lightSlot(&PMTheme::controlBorder));
    field->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(field->isFocused());
    EXPECT_EQ(field->borderColor(), lightSlot(&PMTheme::controlBorderFocused));
    QTest::keyClicks(field, QStringLiteral("ada@example.com"));
    EXPECT_EQ(field->text(), QStringLiteral("ada@example.com"));

    // The validator is set after typing; the current text contains '@', so the field is valid
    // straight away.
    field->setValidator([](const QString& text) { return text.contains(QLatin1Char('@')); });
    EXPECT_TRUE(field->isValid());
    // Ctrl+A selects all, so the typed "ada" replaces the text; with no '@' it is rejected and the
    // border takes the danger colour.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("ada"));
    EXPECT_FALSE(field->isValid());
    EXPECT_EQ(field->borderColor(), lightSlot(&PMTheme::danger));
    // Clearing leaves an empty field, which counts as valid although the validator would reject
    // "".
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(field->isValid()); // empty is never marked

    // Losing focus returns the border to the idle colour.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(field->borderColor(), lightSlot(&PMTheme::controlBorder));
}

TEST_F(InputTest, AClickFocusesTheFieldOrTheViewItLandsOn) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new PMTextField(QStringLiteral("Email"));
    auto* view = new PMTextView(QStringLiteral("Message"));
    layout->addWidget(field);
    layout->addWidget(view);
    window.show();
    QApplication::setActiveWindow(&window);
    const QColor idle = lightSlot(&PMTheme::controlBorder);
    const QColor focused = lightSlot(&PMTheme::controlBorderFocused);
    // Focus starts in the view's inner text widget so that the field's border is idle before the
    // click.
    view->textView()->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(field->borderColor(), idle);

    // x 20 at half the height lands inside the field; the click alone must give it focus and the
    // focused border.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, field->height() / 2));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->borderColor(), focused);
    QTest::keyClicks(field, QStringLiteral("ada"));
    EXPECT_EQ(field->text(), QStringLiteral("ada"));

    // In the text, and on the view's 1-point edge, the click puts the caret
    // in the view's text.
    for (const auto& [target, at] : {std::pair<QWidget*, QPoint>{view->textView()->viewport(), QPoint(10, 10)},
                                     std::pair<QWidget*, QPoint>{view, QPoint(0, view->height() / 2)}}) {
        // Each pass first refocuses the field so the click has to move focus. The targets are a
        // point in the inner text widget's viewport and x 0 on the view itself, its 1-point edge
        // outside the text widget.
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(view->borderColor(), idle);
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        EXPECT_TRUE(view->textView()->hasFocus());
        // Focus ends in the inner text widget, yet the view's own border shows it, and the field's
        // border returns to idle.
        EXPECT_EQ(view->borderColor(), focused);
        EXPECT_EQ(field->borderColor(), idle);
    }
    QTest::keyClicks(view->textView(), QStringLiteral("hi"));
    EXPECT_EQ(view->text(), QStringLiteral("hi"));
}

TEST_F(InputTest, TextFieldDisabledLookSizeAndPlaceholder) {
    PMTextField field(QStringLiteral("Email"));
    EXPECT_EQ(field.accessibleName(), QStringLiteral("Email"));
    field.setEnabled(false);
    EXPECT_EQ(field.backgroundColor(), currentTheme()->controlBackgroundDisabled().resolved(PMAppearanceVariant::light));
    // Disabled, the border is drawn at about 55% opacity and the text takes the secondary colour.
    EXPECT_NEAR(field.borderColor().alphaF(), 0.55, 0.01);
    EXPECT_EQ(field.textColor(), lightSlot(&PMTheme::textSecondary));
    EXPECT_GE(field.sizeHint().width(), 120);
    EXPECT_GE(field.sizeHint().height(), 32);
    // A nullopt placeholder reads back as an empty string.
    field.setPlaceholderString(std::nullopt);
    EXPECT_EQ(field.placeholderString(), QString());
}

TEST_F(InputTest, TextViewPlaceholderFollowsTheTextHoweverItArrives) {
    PMTextView view(QStringLiteral("Message"));
    view.resize(300, 160);
    view.show();
    EXPECT_TRUE(view.placeholderVisible());
    // The placeholder starts where typed text starts: at the caret.
    const auto* placeholder = view.findChild<QLabel*>();
    ASSERT_NE(placeholder, nullptr);
    const QPoint caret = view.textView()->viewport()->mapTo(&view, view.textView()->cursorRect().topLeft());
    EXPECT_EQ(placeholder->geometry().topLeft(), caret);
    // setText with text hides the placeholder and with an empty string shows it again.
    view.setText(QStringLiteral("Hello"));
    EXPECT_FALSE(view.placeholderVisible());
    view.setText(QString());
    EXPECT_TRUE(view.placeholderVisible());
    // Typing through the editor hides the placeholder too, not only setText.
    view.textView()->setFocus();
    QTest::keyClicks(view.textView(), QStringLiteral("typed"));
    EXPECT_EQ(view.text(), QStringLiteral("typed"));
    EXPECT_FALSE(view.placeholderVisible());

    // Pasted rich text arrives as plain text in the body font and colour.
    auto* mime = new QMimeData;
    // The clipboard carries both bold, red, 30-pixel HTML and plain "bold"; after pasting, the
    // text is "typedbold" and the first fragment is not bold.
    mime->setHtml(QStringLiteral("<b style=\"color:red; font-size:30px\">bold</b>"));
    mime->setText(QStringLiteral("bold"));
    QApplication::clipboard()->setMimeData(mime);
    view.textView()->paste();
    EXPECT_EQ(view.text(), QStringLiteral("typedbold"));
    const auto format = view.textView()->document()->firstBlock().begin().fragment().charFormat();
    EXPECT_FALSE(format.font().bold());

    // Braces are needed here: with parentheses this line would declare a function. An empty
    // placeholder string means none is ever shown.
    PMTextView silent{QString()};
    EXPECT_FALSE(silent.placeholderVisible());
}

TEST_F(InputTest, TextViewEditingAndSelectionFollowEnabled) {
    PMTextView view(QStringLiteral("Message"));
    EXPECT_TRUE(view.isEditable());
    EXPECT_TRUE(view.isSelectable());
    // Turning editing off keeps selection and the normal background.
    view.setAllowsEditing(false);
    EXPECT_FALSE(view.isEditable());
    EXPECT_TRUE(view.isSelectable());
    EXPECT_EQ(view.backgroundColor(), lightSlot(&PMTheme::controlBackground));
    view.setAllowsEditing(true);
    // Disabling removes editing and selection and uses the disabled background; because editing
    // was turned back on first, re-enabling restores TextEditable on the inner widget.
    view.setEnabled(false);
    EXPECT_FALSE(view.isEditable());
    EXPECT_FALSE(view.isSelectable());
    EXPECT_EQ(view.backgroundColor(), currentTheme()->controlBackgroundDisabled().resolved(PMAppearanceVariant::light));
    view.setEnabled(true);
    EXPECT_TRUE(view.isEditable());
    EXPECT_TRUE(view.textView()->textInteractionFlags().testFlag(Qt::TextEditable));
    EXPECT_EQ(view.sizeHint(), QSize(160, 120));
}

TEST_F(InputTest, DropdownReportsUserPicksOnly) {
    PMDropdown dropdown({QStringLiteral("All"), QStringLiteral("Reads"), QStringLiteral("Writes")}, 0,
                        QStringLiteral("event-filter"));
    dropdown.show();
    std::vector<int> picks;
    dropdown.onSelectionChanged = [&](int index) { picks.push_back(index); };
    // The accessible name is "Dropdown: " followed by the selected title.
    EXPECT_EQ(dropdown.accessibleName(), QStringLiteral("Dropdown: All"));

    dropdown.setFocus();
    // A Down key is a user pick: index 1 is reported once and the name follows it.
    QTest::keyClick(&dropdown, Qt::Key_Down);
    EXPECT_EQ(picks, std::vector<int>{1});
    EXPECT_EQ(dropdown.selectedTitle(), QStringLiteral("Reads"));
    EXPECT_EQ(dropdown.accessibleName(), QStringLiteral("Dropdown: Reads"));

    // A click on an entry of the open list picks it and closes the list.
    // (The list is opened in code: Qt ignores a click in a list opened by
    // a click until a double-click's time has passed.)
    dropdown.showPopup();
    // Opening the list reports nothing; clicking the centre of row 2 picks "Writes", closes the
    // list and reports 2.
    QAbstractItemView* list = dropdown.view();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(picks, std::vector<int>{1});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 0)).center());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(picks, (std::vector<int>{1, 2}));
    EXPECT_EQ(dropdown.accessibleName(), QStringLiteral("Dropdown: Writes"));

    // Items and the index set in code are not reported, so picks stays at two entries.
    dropdown.setItems({QStringLiteral("Hour"), QStringLiteral("Day")}, 1);
    dropdown.setCurrentIndex(0);
    EXPECT_EQ(picks.size(), 2u);
    EXPECT_EQ(dropdown.selectedIndex(), 0);

    // Index 5 is out of range for one item, so the list's own first pick, 0, remains.
    PMDropdown outOfRange({QStringLiteral("One")}, 5);
    EXPECT_EQ(outOfRange.selectedIndex(), 0); // the list's own first pick stays
    // With no items, -1 gives no selection and no title, yet the size hint keeps at least 120 by
    // 32.
    PMDropdown empty({}, -1);
    EXPECT_EQ(empty.selectedIndex(), -1);
    EXPECT_FALSE(empty.selectedTitle().has_value());
    EXPECT_GE(empty.sizeHint().width(), 120);
    EXPECT_GE(empty.sizeHint().height(), 32);
}

TEST_F(InputTest, DropdownHoverAndDisabledLooks) {
    PMDropdown dropdown({QStringLiteral("All")}, 0);
    dropdown.show();
    EXPECT_EQ(dropdown.backgroundColor(), lightSlot(&PMTheme::controlBackground));
    movePointerInto(&dropdown);
    EXPECT_EQ(dropdown.backgroundColor(), lightSlot(&PMTheme::controlBackgroundHover));
    // Disabled: border at about 55% and content at about 80% opacity.
    dropdown.setEnabled(false);
    EXPECT_EQ(dropdown.backgroundColor(), currentTheme()->controlBackgroundDisabled().resolved(PMAppearanceVariant::light));
    EXPECT_NEAR(dropdown.borderColor().alphaF(), 0.55, 0.01);
    EXPECT_NEAR(dropdown.contentColor().alphaF(), 0.8, 0.01);
    // The pointer never left, so re-enabling brings the hover background back; it only returns to
    // resting after the pointer moves away.
    dropdown.setEnabled(true);
    EXPECT_EQ(dropdown.backgroundColor(), lightSlot(&PMTheme::controlBackgroundHover));
    movePointerAway(&dropdown);
    EXPECT_EQ(dropdown.backgroundColor(), lightSlot(&PMTheme::controlBackground));
}

TEST_F(InputTest, SearchFieldHearsTypingClearAndEscapeButNotCode) {
    // With an empty first argument the accessible name is just "Search: ".
    PMSearchField field(QString(), QStringLiteral("search"));
    field.resize(240, 28);
    field.show();
    EXPECT_EQ(field.accessibleName(), QStringLiteral("Search: "));
    std::vector<QString> searches;
    field.onSearch = [&](const QString& text) { searches.push_back(text); };
    // Neither setText nor clear in code reports a search.
    field.setText(QStringLiteral("set in code"));
    EXPECT_TRUE(searches.empty());
    field.clear();
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("ss"));
    EXPECT_EQ(searches, (std::vector<QString>{QStringLiteral("s"), QStringLiteral("ss")}));
    // Trace of reports: "s", "ss", then the clear button gives "", typing "x" gives "x" and Escape
    // gives "", five in all.
    QTest::mouseClick(&field, Qt::LeftButton, {}, field.cancelButtonRect().center());
    EXPECT_EQ(searches.back(), QString());
    EXPECT_TRUE(field.text().isEmpty());
    QTest::keyClicks(&field, QStringLiteral("x"));
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_EQ(searches.back(), QString());
    EXPECT_EQ(searches.size(), 5u);

    // The text sits 4 points after the magnifier, and before the clear button.
    field.setText(QStringLiteral("ssh"));
    const QMargins margins = field.textMargins();
    // QRect::right() is inclusive, so the magnifier's first free column is right() + 1; the text
    // starts iconTextGap after it, and ends the same gap before the clear button.
    EXPECT_EQ(margins.left() + 2, field.searchButtonRect().right() + 1 + PMSearchField::iconTextGap);
    EXPECT_EQ(field.width() - margins.right() - 2, field.cancelButtonRect().left() - PMSearchField::iconTextGap);
    EXPECT_GE(field.sizeHint().width(), 200);
    EXPECT_GE(field.sizeHint().height(), 28);
}

} // namespace
} // namespace pellmark::test
