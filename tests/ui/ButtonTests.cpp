/*
 * Checks the kit's buttons. A filled button recolours for hover, press and disabled, and titles on
 * solid fills stay readable in every look and state. Clicks and the space key activate a button
 * only while it is enabled. Sizes follow the title and any symbol, and setting an unchanged title
 * does nothing. Outline and icon buttons change their background, title and tint with state.
 * Pointer moves come from KitTest helpers and QTest events on shown widgets.
 */
#include "tests/ui/KitTestSupport.hpp"

#include "ui/controls/PMFilledButton.hpp"
#include "ui/controls/PMIconButton.hpp"
#include "ui/controls/PMOutlineButton.hpp"
#include "ui/style/PMContrast.hpp"

#include <QHBoxLayout>
#include <QTest>

namespace pellmark::test {
namespace {

class ButtonTest : public KitTest {};

TEST_F(ButtonTest, HoverPressAndDisabledEachRecolour) {
    PMFilledButton button(QStringLiteral("Allow"));
    button.show();
    // The states are sampled in order: normal, hovered once the pointer is inside, and pressed
    // while the button is held.
    const QColor normal = button.backgroundColor();
    movePointerInto(&button);
    const QColor hovered = button.backgroundColor();
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    const QColor pressed = button.backgroundColor();
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    // After release the pointer is still inside, so the hover colour returns, not the normal one.
    EXPECT_EQ(button.backgroundColor(), hovered);
    button.setEnabled(false);
    // Sampled while the pointer is still inside the button.
    const QColor disabled = button.backgroundColor();
    EXPECT_NE(normal, hovered);
    EXPECT_NE(hovered, pressed);
    EXPECT_NE(normal, pressed);
    // Disabled fades the fill below half opacity rather than switching to a fixed colour.
    EXPECT_LT(disabled.alphaF(), 0.5);
    // Disabled wins over the pointer still being inside; enabled again it
    // shows the hover at once.
    EXPECT_TRUE(button.isHovered());
    button.setEnabled(true);
    EXPECT_EQ(button.backgroundColor(), hovered);
    movePointerAway(&button);
    EXPECT_EQ(button.backgroundColor(), normal);
    // A pixel painted near the left edge matches backgroundColor, tying the paint to the reported
    // colour.
    EXPECT_TRUE(sameColor(paintedColor(&button, {3, button.height() / 2}), normal));
}

TEST_F(ButtonTest, TitlesOnSolidFillsAreReadableInEveryLookAndState) {
    PMFilledButton accent(QStringLiteral("Save"));
    // A filled button given the success colour in place of the default accent.
    PMFilledButton success(QStringLiteral("Allow"), currentTheme()->success());
    PMDestructiveButton danger(QStringLiteral("Block"));
    const std::pair<bool, bool> looks[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& [dark, contrast] : looks) {
        desktop().setDark(dark);
        desktop().setIncreasedContrast(contrast);
        for (PMTextButton* button : std::initializer_list<PMTextButton*>{&accent, &success, &danger}) {
            SCOPED_TRACE(button->text().toStdString() + (dark ? " dark" : " light"));
            // Each button is checked at rest, hovered and held down; the states are undone in
            // reverse so the next look starts from rest.
            EXPECT_GE(contrastRatio(button->backgroundColor(), button->titleColor()), readableTextContrast);
            hoverEnter(button);
            EXPECT_GE(contrastRatio(button->backgroundColor(), button->titleColor()), readableTextContrast);
            button->setDown(true);
            EXPECT_GE(contrastRatio(button->backgroundColor(), button->titleColor()), readableTextContrast);
            button->setDown(false);
            hoverLeave(button);
        }
    }
}

TEST_F(ButtonTest, ClicksAndSpaceActivateDisabledDoesNot) {
    PMOutlineButton button(QStringLiteral("Cancel"));
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    // A mouse click and a space press each emit clicked once; a click while disabled is ignored.
    EXPECT_EQ(clicks, 2);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    // Changing a title or the look in code never clicks.
    button.setEnabled(true);
    button.setTitle(QStringLiteral("Close"));
    desktop().setDark(true);
    // Neither setTitle nor a change of look emits clicked.
    EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonTest, SizesFollowTheTitleAndKeepAMinimumHeight) {
    PMFilledButton shortTitle(QStringLiteral("OK"));
    PMFilledButton longTitle(QStringLiteral("Allow access for this session"));
    const QFontMetrics metrics(shortTitle.font());
    // The width is the title's advance plus 40; for example, an advance of 14 for "OK" gives 54.
    // The height is at least 32.
    EXPECT_EQ(shortTitle.sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("OK")) + 40);
    EXPECT_GE(shortTitle.sizeHint().height(), 32);
    EXPECT_GT(longTitle.sizeHint().width(), shortTitle.sizeHint().width());
    PMOutlineButton withSymbol(QStringLiteral("Add"), QStringLiteral("plus"), std::nullopt);
    PMOutlineButton unknownSymbol(QStringLiteral("Add"), QStringLiteral("no.such.symbol"), std::nullopt);
    // A symbol that is found adds to the width; an unknown symbol name adds nothing.
    EXPECT_GT(withSymbol.sizeHint().width(), unknownSymbol.sizeHint().width());
    PMIconButton icon(QStringLiteral("gearshape"), QStringLiteral("Settings"), QStringLiteral("settings"));
    // Icon buttons are 28×28 with or without an image; hasImage reports whether the symbol was
    // found.
    EXPECT_EQ(icon.size(), QSize(28, 28));
    EXPECT_EQ(icon.objectName(), QStringLiteral("settings"));
    EXPECT_EQ(icon.accessibleName(), QStringLiteral("Settings"));
    EXPECT_TRUE(icon.hasImage());
    PMIconButton missing(QStringLiteral("no.such.symbol"), QStringLiteral("Nothing"));
    EXPECT_FALSE(missing.hasImage());
    EXPECT_EQ(missing.sizeHint(), QSize(28, 28));
}

TEST_F(ButtonTest, SettingTheSameTitleChangesNothing) {
    PMFilledButton button(QStringLiteral("Save"));
    // A marker is set first so the test can see whether setTitle rewrites the accessible name: the
    // same title leaves it, and a new title replaces it.
    button.setAccessibleName(QStringLiteral("marker"));
    button.setTitle(QStringLiteral("Save"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("marker"));
    button.setTitle(QStringLiteral("Saved"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Saved"));
    EXPECT_EQ(button.title(), QStringLiteral("Saved"));
}

TEST_F(ButtonTest, OutlineAndIconStates) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* outline = new PMOutlineButton(QStringLiteral("Cancel"));
    auto* icon = new PMIconButton(QStringLiteral("gearshape"), QStringLiteral("Settings"));
    row->addWidget(outline);
    row->addWidget(icon);
    window.show();
    // At rest the outline button's fill is fully transparent; hover adds a fill, and disabling
    // removes it again.
    EXPECT_EQ(outline->backgroundColor().alpha(), 0);
    movePointerInto(outline);
    EXPECT_GT(outline->backgroundColor().alpha(), 0);
    outline->setEnabled(false);
    EXPECT_EQ(outline->backgroundColor().alpha(), 0);
    EXPECT_NEAR(outline->titleColor().alphaF(), 0.5, 0.01);
    // Disabled, the title drops to about half alpha, and the border uses the title's colour.
    EXPECT_EQ(outline->borderColor(), outline->titleColor());

    const auto theme = currentTheme();
    // The icon is tinted textSecondary at rest and textPrimary on hover; disabled, the tint drops
    // to about 0.4 alpha.
    EXPECT_EQ(icon->tintColor(), theme->textSecondary().resolved(PMAppearanceVariant::light));
    movePointerInto(icon);
    EXPECT_EQ(icon->tintColor(), theme->textPrimary().resolved(PMAppearanceVariant::light));
    icon->setEnabled(false);
    EXPECT_NEAR(icon->tintColor().alphaF(), 0.4, 0.01);
}

} // namespace
} // namespace pellmark::test
