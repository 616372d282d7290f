/*
 * Draws a fixed square button holding either a named kit symbol or a supplied image, tinted by
 * state, over a faint rounded backdrop. The accessibility label doubles as the tooltip. Both image
 * constructors delegate to the label constructor for the shared setup. A symbol takes precedence
 * over an image when painting.
 */
#include "ui/controls/PMIconButton.hpp"

#include "ui/style/PMIcons.hpp"
#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMSpacing.hpp"

#include <QPainter>

namespace pellmark {

PMIconButton::PMIconButton(const QString& accessibilityLabel, const QString& accessibilityIdentifier, QWidget* parent)
    : PMButtonBase(parent) {
    if (!accessibilityIdentifier.isEmpty()) setObjectName(accessibilityIdentifier);
    setAccessibleName(accessibilityLabel);
    setToolTip(accessibilityLabel);
    // The button never resizes to its content.
    setFixedSize(side, side);
}

PMIconButton::PMIconButton(const QString& symbolName, const QString& accessibilityLabel,
                           const QString& accessibilityIdentifier, QWidget* parent)
    : PMIconButton(accessibilityLabel, accessibilityIdentifier, parent) {
    // A symbol the kit does not have leaves the button without an image.
    if (hasSymbol(symbolName)) symbolName_ = symbolName;
}

PMIconButton::PMIconButton(const QPixmap& image, const QString& accessibilityLabel,
                           const QString& accessibilityIdentifier, QWidget* parent)
    : PMIconButton(accessibilityLabel, accessibilityIdentifier, parent) {
    // The image is stored as given. Scaling and tinting happen at each paint.
    image_ = image;
}

QColor PMIconButton::backgroundColor() const {
    const auto secondary = currentTheme()->textSecondary();
    switch (visualState()) {
    // The backdrop is the secondary text colour at 10% opacity when hovered and 20% when pressed.
    case PMButtonVisualState::hovered: return color(secondary.withAlpha(0.1));
    case PMButtonVisualState::pressed: return color(secondary.withAlpha(0.2));
    // Normal and disabled buttons show no backdrop.
    default: return Qt::transparent;
    }
}

QColor PMIconButton::tintColor() const {
    const auto theme = currentTheme();
    switch (visualState()) {
    case PMButtonVisualState::hovered:
    // Hover and press lift the tint from secondary to primary text.
    case PMButtonVisualState::pressed: return color(theme->textPrimary());
    case PMButtonVisualState::disabled: return color(theme->textSecondary().withAlpha(0.4));
    case PMButtonVisualState::normal: return color(theme->textSecondary());
    }
    // Reached only for a value outside the enum.
    return {};
}

void PMIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedRect(painter, rect(), PMCornerRadius::small, backgroundColor());
    QPixmap picture;
    if (!symbolName_.isEmpty()) {
        picture = symbolPixmap(symbolName_, imageSide, tintColor(), devicePixelRatioF());
    } else if (!image_.isNull()) {
        // Scales to device pixels so the image stays sharp on high-density screens. The aspect
        // ratio is kept, so a non-square image comes out smaller along one side.
        picture = tinted(image_.scaled(QSize(imageSide, imageSide) * devicePixelRatioF(), Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation),
                         tintColor());
        // Setting the device pixel ratio makes the scaled pixmap draw at imageSide logical points.
        picture.setDevicePixelRatio(devicePixelRatioF());
    }
    // A button with neither a valid symbol nor an image paints only its backdrop and focus ring.
    if (!picture.isNull()) {
        // Centres the image in the square, based on the full imageSide.
        painter.drawPixmap(QPointF((side - imageSide) / 2.0, (side - imageSide) / 2.0), picture);
    }
    if (showsFocusRing()) paintFocusRing(painter, rect(), PMCornerRadius::small, color(&PMTheme::controlBorderFocused));
}

} // namespace pellmark
