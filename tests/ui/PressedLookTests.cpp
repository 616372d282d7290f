// What every clickable control shows while the mouse button is held on it,
// and that letting go elsewhere chooses nothing and ends the look.
#include "tests/ui/KitTestSupport.hpp"

#include "ui/controls/PMButtonBase.hpp"
#include "ui/controls/PMCheckbox.hpp"
#include "ui/controls/PMFilterTabs.hpp"
#include "ui/controls/PMPagination.hpp"
#include "ui/controls/PMRadioGroup.hpp"

#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace pellmark::test {
namespace {

// A control as the test holds it: what the pointer presses, where, and the
// colour that shows the control's state.
struct Pressable {
    // Owns the whole widget, so it is destroyed with the case; target may point to a child inside
    // it.
    std::unique_ptr<QWidget> control;
    // The widget that receives the press and release, either the control itself or one of its
    // children.
    QWidget* target;
    QPoint at;
    // Reads the colour that changes with pressing; it is called before, during and after the
    // press.
    std::function<QColor()> look;
};

struct PressCase {
    const char* name;
    std::function<Pressable()> make;
    // Computes the expected pressed colour when called, so it uses the theme current in the
    // running test.
    std::function<QColor()> pressedLook;
};

// Resolves a theme colour for the light look, which every expected colour here assumes.
QColor light(const PMColor& color) { return color.resolved(PMAppearanceVariant::light); }

// `top` painted over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    // Blends each channel by the top colour's alpha. With alpha 0.6, a top channel of 1.0 over a
    // bottom of 0.5 gives 0.6 + 0.2 = 0.8, and the result is opaque.
    const auto channel = [a = top.alphaF()](float t, float b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(channel(top.redF(), bottom.redF()), channel(top.greenF(), bottom.greenF()),
                            channel(top.blueF(), bottom.blueF()));
}

std::vector<PressCase> pressCases() {
    return {
        {"filter tab", [] {
             auto tabs = std::make_unique<PMFilterTabs>(QStringList{QStringLiteral("All"), QStringLiteral("Blocked")}, 0);
             tabs->resize(240, PMFilterTabs::stripHeight);
             auto* raw = tabs.get();
             // Presses the centre of the second tab, which is not selected, and reads that tab's
             // background.
             return Pressable{std::move(tabs), raw, raw->tabRect(1).center(), [raw] { return raw->tabBackground(1); }};
         }, [] { return light(currentTheme()->selectionBackground().withAlpha(0.6)); }},
        // The page button paints the look over the window's colour.
        {"page button", [] {
             auto pages = std::make_unique<PMPagination>(3, 1);
             // Page 2 is not the current page. Its colour is read through paintedColor at (4, 16)
             // inside the button rather than from a property.
             PMButtonBase* page2 = pages->pageButtons()[1];
             return Pressable{std::move(pages), page2, page2->rect().center(), [page2] { return paintedColor(page2, {4, 16}); }};
         }, [] {
             return over(light(currentTheme()->selectionBackground().withAlpha(0.6)), light(currentTheme()->windowBackground()));
         }},
        {"radio card", [] {
             auto group = std::make_unique<PMRadioGroup>(
                 std::vector<PMRadioOption>{{QStringLiteral("a"), QStringLiteral("Alpha"), std::nullopt},
                                            {QStringLiteral("b"), QStringLiteral("Beta"), std::nullopt}},
                 QStringLiteral("a"));
             group->resize(260, 120);
             PMRadioCard* beta = group->cards()[1];
             // Beta is the unselected card, and the press lands at (20, 10) inside it.
             return Pressable{std::move(group), beta, QPoint(20, 10), [beta] { return beta->backgroundColor(); }};
         }, [] { return light(currentTheme()->selectionBackground().withAlpha(0.6)); }},
        {"unchecked check box", [] {
             auto box = std::make_unique<PMCheckbox>(QStringLiteral("Alert me"), false);
             box->resize(box->sizeHint());
             auto* raw = box.get();
             return Pressable{std::move(box), raw, QPoint(8, raw->height() / 2), [raw] { return raw->boxFill(); }};
         }, [] { return light(currentTheme()->controlBackgroundHover()); }},
        {"checked check box", [] {
             auto box = std::make_unique<PMCheckbox>(QStringLiteral("Alert me"), true);
             box->resize(box->sizeHint());
             auto* raw = box.get();
             return Pressable{std::move(box), raw, QPoint(8, raw->height() / 2), [raw] { return raw->boxFill(); }};
         }, [] { return light(currentTheme()->accent().blended(0.15, Qt::black)); }},
    };
}

class PressedLookTest : public KitTest {};

TEST_F(PressedLookTest, HeldControlsShowTheirPressedLookAndLettingGoElsewhereChoosesNothing) {
    for (const auto& c : pressCases()) {
        SCOPED_TRACE(c.name);
        Pressable pressable = c.make();
        pressable.control->show();
        // Waits until the window is exposed, so the colours read afterwards come from a shown
        // control.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pressable.control.get()));
        const QColor before = pressable.look();

        QTest::mousePress(pressable.target, Qt::LeftButton, {}, pressable.at);
        const QColor held = pressable.look();
        EXPECT_TRUE(sameColor(held, c.pressedLook()));
        // The held look must also differ from the resting one, so a pressed colour equal to the
        // normal colour fails.
        EXPECT_NE(held, before);

        // Dragged off and let go: no choice, and the normal look again.
        QTest::mouseRelease(pressable.target, Qt::LeftButton, {}, QPoint(-10, -10));
        // Exact equality: the release off the control must restore the colour read before the
        // press.
        EXPECT_EQ(pressable.look(), before);
    }
}

} // namespace
} // namespace pellmark::test
