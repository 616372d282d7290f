#include "ui/controls/PMFilledButton.hpp"

#include "ui/style/PMContrast.hpp"
#include "ui/theme/PMTypography.hpp"

namespace pellmark {
namespace {

QColor blend(const QColor& from, const QColor& to, double fraction) {
    return PMColor(from).blended(fraction, to).resolved(PMAppearanceVariant::light);
}

// The fill behind white text: the theme's colour, deepened where white on
// it would not reach the readable contrast (the accent, green and red of
// the theme are all too light for small white text).
QColor solidFill(PMButtonVisualState state, const QColor& base, const QColor& title, bool lightenOnHover) {
    const QColor readable = readableFill(base, title, readableTextContrast + 0.5);
    switch (state) {
    case PMButtonVisualState::disabled: {
        QColor faded = readable;
        faded.setAlphaF(0.45f);
        return faded;
    }
    case PMButtonVisualState::hovered:
        return readableFill(blend(readable, lightenOnHover ? Qt::white : Qt::black, 0.1), title);
    case PMButtonVisualState::pressed: return blend(readable, Qt::black, 0.18);
    case PMButtonVisualState::normal: return readable;
    }
    return readable;
}

// A disabled title fades with its fill, so the button reads as unavailable
// in the dark look too, where a half-transparent fill alone stays vivid.
QColor disabledAware(const PMButtonBase& button, QColor title) {
    if (button.visualState() == PMButtonVisualState::disabled) title.setAlphaF(0.7f);
    return title;
}

} // namespace

PMFilledButton::PMFilledButton(const QString& title, std::optional<PMColor> color, const QString& accessibilityIdentifier,
                               QWidget* parent)
    : PMTextButton(title, accessibilityIdentifier, parent), storedColor_(std::move(color)) {
    setFont(PMTypography::bodyMedium());
}

PMFilledButton::PMFilledButton(const QString& title, PMThemeSlot slot, const QString& accessibilityIdentifier,
                               QWidget* parent)
    : PMFilledButton(title, std::nullopt, accessibilityIdentifier, parent) {
    slot_ = slot;
}

PMColor PMFilledButton::buttonColor() const { return storedColor_ ? *storedColor_ : ((*currentTheme()).*slot_)(); }

QColor PMFilledButton::titleColor() const { return disabledAware(*this, color(&PMTheme::textOnAccent)); }

QColor PMFilledButton::backgroundColor() const {
    return solidFill(visualState(), color(buttonColor()), titleColor(), true);
}

PMDestructiveButton::PMDestructiveButton(const QString& title, const QString& accessibilityIdentifier, QWidget* parent)
    : PMTextButton(title, accessibilityIdentifier, parent) {
    setFont(PMTypography::bodyMedium());
}

QColor PMDestructiveButton::titleColor() const { return disabledAware(*this, color(&PMTheme::textOnAccent)); }

QColor PMDestructiveButton::backgroundColor() const {
    return solidFill(visualState(), color(&PMTheme::danger), titleColor(), false);
}

} // namespace pellmark
