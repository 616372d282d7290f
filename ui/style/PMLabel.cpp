/*
 * A label whose colour comes from a stored source function. setColorSlot() and setColor() replace
 * the source and recolour at once. appearanceChanged(), which PMThemed calls on a look or palette
 * change, resolves the source for this widget's look, corrects the contrast if asked, and writes
 * the result into the palette.
 */
#include "ui/style/PMLabel.hpp"

#include "ui/style/PMContrast.hpp"

namespace pellmark {

PMLabel::PMLabel(const QString& text, const QFont& font, PMThemeSlot slot, QWidget* parent)
    : PMThemed<QLabel>(text, parent) {
    setFont(font);
    setColorSlot(slot);
}

void PMLabel::setColorSlot(PMThemeSlot slot, double alpha) {
    // The theme is read inside the lambda at each recolour, so a theme switch yields the new
    // value; alpha is applied only below 1.
    colorSource_ = [slot, alpha] {
        const auto value = ((*currentTheme()).*slot)();
        return alpha < 1.0 ? value.withAlpha(alpha) : value;
    };
    appearanceChanged();
}

void PMLabel::setColor(const PMColor& color) {
    colorSource_ = [color] { return color; };
    appearanceChanged();
}

void PMLabel::setContrastBackground(PMThemeSlot background, double ratio) {
    contrastBackground_ = background;
    contrastRatio_ = ratio;
    appearanceChanged();
}

void PMLabel::appearanceChanged() {
    QPalette palette = this->palette();
    QColor text = color(colorSource_());
    // It is the text colour that readableFill() moves, measured against the resolved background
    // slot.
    if (contrastBackground_ != nullptr) text = readableFill(text, color(contrastBackground_), contrastRatio_);
    palette.setColor(QPalette::WindowText, text);
    // Sets both text roles the label might use.
    palette.setColor(QPalette::Text, text);
    setPalette(palette);
}

} // namespace pellmark
