/*
 * Derives every colour of the outline button from one line colour: the border colour given, or
 * else the theme's secondary text.
 */
#include "ui/controls/PMOutlineButton.hpp"

#include "ui/theme/PMTypography.hpp"

namespace pellmark {

PMOutlineButton::PMOutlineButton(const QString& title, std::optional<PMColor> borderColor,
                                 const QString& accessibilityIdentifier, QWidget* parent)
    : PMTextButton(title, accessibilityIdentifier, parent),
      borderColor_(std::move(borderColor)) {
    setFont(PMTypography::bodyMedium());
}

PMOutlineButton::PMOutlineButton(const QString& title, const QString& symbolName, std::optional<PMColor> borderColor,
                                 QWidget* parent)
    : PMOutlineButton(title, std::move(borderColor), QString(), parent) {
    setSymbol(symbolName);
}

PMColor PMOutlineButton::lineColor() const { return borderColor_.value_or(currentTheme()->textSecondary()); }

QColor PMOutlineButton::titleColor() const {
    const PMColor line = lineColor();
    // Disabled halves the line colour's alpha. borderColor() returns this same value, so the
    // border and the title always match.
    return color(visualState() == PMButtonVisualState::disabled ? line.withAlpha(0.5) : line);
}

std::optional<QColor> PMOutlineButton::borderColor() const { return titleColor(); }

QColor PMOutlineButton::backgroundColor() const {
    switch (visualState()) {
    // Hover and press tint the background with 10 and 20 percent of the line colour; every other
    // state leaves it transparent.
    case PMButtonVisualState::hovered: return color(lineColor().withAlpha(0.1));
    case PMButtonVisualState::pressed: return color(lineColor().withAlpha(0.2));
    default: return Qt::transparent;
    }
}

} // namespace pellmark
