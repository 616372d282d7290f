/*
 * Maps each protection state to a caption and a theme colour, and paints them as a dot followed by
 * text. setState() stores the state, refreshes the accessible description and asks for new
 * geometry, because the caption's width decides sizeHint().
 */
#include "ui/controls/PMStatusIndicator.hpp"

#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMSpacing.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QPainter>

namespace pellmark {

QString statusText(PMStatusIndicatorState state) {
    switch (state) {
    case PMStatusIndicatorState::protected_: return QStringLiteral("Protected");
    case PMStatusIndicatorState::monitoringOnly: return QStringLiteral("Monitoring only");
    case PMStatusIndicatorState::unprotected: return QStringLiteral("Unprotected");
    case PMStatusIndicatorState::disabled: return QStringLiteral("Disabled");
    }
    // Reached only for a value outside the enumeration, which gives an empty caption.
    return {};
}

PMStatusIndicator::PMStatusIndicator(PMStatusIndicatorState state, const QString& accessibilityIdentifier,
                                     QWidget* parent)
    : PMThemed<QWidget>(parent), state_(state) {
    if (!accessibilityIdentifier.isEmpty()) setObjectName(accessibilityIdentifier);
    setFont(PMTypography::caption());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Runs after the caption font is set, so the first geometry request measures with the right
    // font.
    setState(state);
}

void PMStatusIndicator::setState(PMStatusIndicatorState state) {
    state_ = state;
    setAccessibleName(QStringLiteral("Protection Status"));
    setAccessibleDescription(statusText(state));
    updateGeometry();
    update();
}

QColor PMStatusIndicator::dotColor() const {
    const auto theme = currentTheme();
    switch (state_) {
    case PMStatusIndicatorState::protected_: return color(theme->success());
    case PMStatusIndicatorState::monitoringOnly: return color(theme->warning());
    case PMStatusIndicatorState::unprotected: return color(theme->danger());
    case PMStatusIndicatorState::disabled: return color(theme->textSecondary());
    }
    return {};
}

QSize PMStatusIndicator::sizeHint() const {
    const QFontMetrics metrics(font());
    // The width is the dot, the extraSmall gap and the caption's advance, and the height is
    // whichever of the dot and the text line is taller.
    return {dotSize + PMSpacing::extraSmall + metrics.horizontalAdvance(text()), std::max(dotSize, metrics.height())};
}

void PMStatusIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The dot is centred vertically, and a radius of half its side paints it as a circle.
    const QRectF dot(0, (height() - dotSize) / 2.0, dotSize, dotSize);
    paintRoundedRect(painter, dot, dotSize / 2.0, dotColor());
    painter.setPen(color(&PMTheme::textSecondary));
    painter.setFont(font());
    painter.drawText(QRect(dotSize + PMSpacing::extraSmall, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

} // namespace pellmark
