#include "ui/controls/PMOutlineButton.hpp"

#include "ui/theme/PMTypography.hpp"

namespace pellmark {

PMOutlineButton::PMOutlineButton(const QString& title, std::optional<PMColor> borderColor,
                                 const QString& accessibilityIdentifier, QWidget* parent)
    : PMTextButton(title, accessibilityIdentifier, parent),
      borderColor_(borderColor.value_or(currentTheme()->textSecondary())) {
    setFont(PMTypography::bodyMedium());
}

PMOutlineButton::PMOutlineButton(const QString& title, const QString& symbolName, std::optional<PMColor> borderColor,
                                 QWidget* parent)
    : PMOutlineButton(title, std::move(borderColor), QString(), parent) {
    setSymbol(symbolName);
}

QColor PMOutlineButton::titleColor() const {
    return color(visualState() == PMButtonVisualState::disabled ? borderColor_.withAlpha(0.5) : borderColor_);
}

std::optional<QColor> PMOutlineButton::borderColor() const { return titleColor(); }

QColor PMOutlineButton::backgroundColor() const {
    switch (visualState()) {
    case PMButtonVisualState::hovered: return color(borderColor_.withAlpha(0.1));
    case PMButtonVisualState::pressed: return color(borderColor_.withAlpha(0.2));
    default: return Qt::transparent;
    }
}

} // namespace pellmark
