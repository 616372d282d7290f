// A second theme for tests that swap themes: every slot a saturated hue of
// its own, 15 degrees from the next, so no slot shares a colour with another
// slot or with the default theme, and a widget painting anything it kept
// from the theme it was built under is caught at once.
#pragma once

#include "ui/theme/PMTheme.hpp"

namespace pellmark::test {

class StubTheme : public PMTheme {
public:
    PMColor accent() const override { return hue(0); }
    PMColor success() const override { return hue(1); }
    PMColor danger() const override { return hue(2); }
    PMColor caution() const override { return hue(3); }
    PMColor warning() const override { return hue(4); }
    PMColor windowBackground() const override { return hue(5); }
    PMColor secondaryBackground() const override { return hue(6); }
    PMColor neutralBackground() const override { return hue(7); }
    PMColor cardBackground() const override { return hue(8); }
    PMColor cardBackgroundHover() const override { return hue(9); }
    PMColor controlBackground() const override { return hue(10); }
    PMColor controlBackgroundHover() const override { return hue(11); }
    PMColor controlBackgroundDisabled() const override { return hue(12); }
    PMColor selectionBackground() const override { return hue(13); }
    PMColor textPrimary() const override { return hue(14); }
    PMColor textSecondary() const override { return hue(15); }
    PMColor textOnAccent() const override { return hue(16); }
    PMColor textOnWarning() const override { return hue(17); }
    PMColor separator() const override { return hue(18); }
    PMColor controlBorder() const override { return hue(19); }
    PMColor controlBorderFocused() const override { return hue(20); }
    PMColor toggleTrackOff() const override { return hue(21); }
    PMColor toggleTrackOn() const override { return hue(22); }
    PMColor toggleKnob() const override { return hue(23); }

private:
    static PMColor hue(int slot) {
        const int degrees = slot * 15;
        return PMColor(QColor::fromHsv(degrees, 170, 250), QColor::fromHsv(degrees, 200, 130),
                       QColor::fromHsv(degrees, 255, 230), QColor::fromHsv(degrees, 255, 90));
    }
};

} // namespace pellmark::test
