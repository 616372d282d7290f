/*
 * Draws a rounded, text-sized tag whose fill and text colours come from its style, looked up in
 * the current theme at paint time. update() swaps the text and style, then asks for a new layout
 * and a repaint. fillColor() and textColor() are what paintEvent uses, so they always match what
 * is on screen.
 */
#include "ui/controls/PMBadge.hpp"

#include "ui/style/PMContrast.hpp"
#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMSpacing.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QPainter>

namespace pellmark {
namespace {

PMColor styleFill(const PMTheme& theme, PMBadgeStyle style) {
    switch (style) {
    case PMBadgeStyle::allowed: return theme.success();
    case PMBadgeStyle::blocked: return theme.danger();
    case PMBadgeStyle::pending: return theme.warning();
    case PMBadgeStyle::neutral: return theme.neutralBackground();
    }
    // Reached only for a value outside the four enumerators.
    return theme.neutralBackground();
}

PMColor styleText(const PMTheme& theme, PMBadgeStyle style) {
    switch (style) {
    case PMBadgeStyle::pending: return theme.textOnWarning();
    case PMBadgeStyle::neutral: return theme.textSecondary();
    // The allowed and blocked styles both use the accent text colour.
    default: return theme.textOnAccent();
    }
}

} // namespace

PMBadge::PMBadge(const QString& text, PMBadgeStyle style, const QString& accessibilityIdentifier, QWidget* parent)
    : PMThemed<QWidget>(parent), text_(text), style_(style) {
    // An empty identifier leaves the object name untouched.
    if (!accessibilityIdentifier.isEmpty()) setObjectName(accessibilityIdentifier);
    setFont(PMTypography::captionSemibold());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void PMBadge::update(const QString& text, PMBadgeStyle style) {
    text_ = text;
    style_ = style;
    setAccessibleName(text);
    // The size hint depends on the text, so the layout must be told before the repaint.
    updateGeometry();
    QWidget::update();
}

QColor PMBadge::textColor() const { return color(styleText(*currentTheme(), style_)); }

// The text colour is passed in so the fill can be adjusted against the text that sits on it.
QColor PMBadge::fillColor() const { return readableFill(color(styleFill(*currentTheme(), style_)), textColor()); }

QSize PMBadge::sizeHint() const {
    const QFontMetrics metrics(font());
    // Pads the text by PMSpacing::small on each side and by PMSpacing::extraSmall above and below.
    return {metrics.horizontalAdvance(text_) + 2 * PMSpacing::small, metrics.height() + 2 * PMSpacing::extraSmall};
}

void PMBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedRect(painter, rect(), PMCornerRadius::small, fillColor());
    painter.setPen(textColor());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

} // namespace pellmark
