/*
 * Paints a 16-point box, a checkmark and a title, and keeps the accessible description in step
 * with the checked state. Only the clicked signal reaches onToggle, so user flips are reported and
 * setCheckedState() is not. Both paths refresh the description to "1" or "0".
 */
#include "ui/controls/PMCheckbox.hpp"

#include "ui/style/PMIcons.hpp"
#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QPainter>

namespace pellmark {

PMCheckbox::PMCheckbox(const QString& title, bool isChecked, QWidget* parent) : PMButtonBase(parent) {
    setCheckable(true);
    setChecked(isChecked);
    setText(title);
    setFont(PMTypography::body());
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // clicked carries the new checked state. The callback runs before the description is updated.
    QObject::connect(this, &QAbstractButton::clicked, this, [this](bool checked) {
        if (onToggle) onToggle(checked);
        describeState();
    });
}

void PMCheckbox::setCheckedState(bool checked) {
    // setChecked does not emit clicked, so onToggle stays silent here.
    setChecked(checked);
    describeState();
}

void PMCheckbox::describeState() { setAccessibleDescription(isChecked() ? QStringLiteral("1") : QStringLiteral("0")); }

QColor PMCheckbox::titleColor() const { return color(isEnabled() ? &PMTheme::textPrimary : &PMTheme::textSecondary); }

QColor PMCheckbox::boxFill() const {
    const auto theme = currentTheme();
    if (!isChecked()) {
        const auto state = visualState();
        // Hover and press share one look while unchecked.
        const bool active = state == PMButtonVisualState::hovered || state == PMButtonVisualState::pressed;
        return color(active ? theme->controlBackgroundHover() : theme->controlBackground());
    }
    // When disabled, the accent drops to 45% opacity. When pressed, it is blended 15% toward
    // black.
    const PMColor accent = isEnabled() ? theme->accent() : theme->accent().withAlpha(0.45);
    return color(visualState() == PMButtonVisualState::pressed ? accent.blended(0.15, Qt::black) : accent);
}

QSize PMCheckbox::sizeHint() const {
    const QFontMetrics metrics(font());
    // For example, a 40-point title gives 16+8+40+2 = 66 wide, and a height of at least 20.
    return {boxSide + titleGap + metrics.horizontalAdvance(text()) + 2, std::max(boxSide + 4, metrics.height() + 4)};
}

void PMCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto theme = currentTheme();
    const QRectF box(1, (height() - boxSide) / 2.0, boxSide, boxSide);
    // When checked, the border takes the fill colour, so the box reads as one solid square.
    const QColor border = isChecked() ? boxFill() : color(isEnabled() ? theme->controlBorder() : theme->controlBorder().withAlpha(0.55));
    paintRoundedRect(painter, box, 4, boxFill(), PMBorder{border, 1});
    if (isChecked()) {
        // The checkmark is 4 points smaller than the box and inset 2, so a 16 box holds a 12 mark.
        painter.drawPixmap(box.topLeft() + QPointF(2, 2),
                           symbolPixmap(QStringLiteral("checkmark"), boxSide - 4, color(theme->textOnAccent()), devicePixelRatioF()));
    }
    painter.setPen(titleColor());
    painter.setFont(font());
    painter.drawText(QRect(boxSide + titleGap, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    // The ring surrounds only the box, 3 points out on each side.
    if (showsFocusRing()) paintFocusRing(painter, box.adjusted(-3, -3, 3, 3), 6, color(theme->controlBorderFocused()));
}

} // namespace pellmark
