/*
 * Draws its own rounded panel and lets QLineEdit paint only the text on top of it. recolour()
 * keeps the palette's text, placeholder and selection colours in step with the theme and the
 * enabled state. borderColor() checks the disabled, invalid and focused looks in that order and
 * uses the first that applies.
 */
#include "ui/controls/PMTextField.hpp"

#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QPainter>

namespace pellmark {

PMTextField::PMTextField(const QString& placeholder, QWidget* parent) : PMThemed<QLineEdit>(parent) {
    setFrame(false);
    setFont(PMTypography::body());
    // Each margin is its padding less 2 points, giving 8 horizontally and 4 vertically.
    setTextMargins(horizontalPadding - 2, verticalPadding - 2, horizontalPadding - 2, verticalPadding - 2);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setPlaceholderText(placeholder);
    if (!placeholder.isEmpty()) setAccessibleName(placeholder);
    // A repaint on each edit re-runs borderColor(), so the invalid border appears and clears as
    // the user types.
    QObject::connect(this, &QLineEdit::textChanged, this, [this] { QWidget::update(); });
    recolour();
}

void PMTextField::setPlaceholderString(const std::optional<QString>& placeholder) {
    setPlaceholderText(placeholder.value_or(QString()));
}

void PMTextField::setValidator(std::function<bool(const QString&)> validator) {
    validator_ = std::move(validator);
    QWidget::update();
}

bool PMTextField::isValid() const { return !validator_ || text().isEmpty() || validator_(text()); }

QColor PMTextField::backgroundColor() const {
    return color(isEnabled() ? &PMTheme::controlBackground : &PMTheme::controlBackgroundDisabled);
}

QColor PMTextField::borderColor() const {
    const auto theme = currentTheme();
    if (!isEnabled()) return color(theme->controlBorder().withAlpha(0.55));
    if (!isValid()) return color(theme->danger());
    return color(isFocused() ? theme->controlBorderFocused() : theme->controlBorder());
}

QColor PMTextField::textColor() const { return color(isEnabled() ? &PMTheme::textPrimary : &PMTheme::textSecondary); }

// Neither size drops below 120 by 32 points, whatever QLineEdit asks for.
QSize PMTextField::sizeHint() const { return QLineEdit::sizeHint().expandedTo(QSize(120, 32)); }
QSize PMTextField::minimumSizeHint() const { return QLineEdit::minimumSizeHint().expandedTo(QSize(120, 32)); }

void PMTextField::recolour() {
    QPalette palette = this->palette();
    // The field paints its own panel; the style's stays invisible.
    palette.setColor(QPalette::Base, Qt::transparent);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Text, textColor());
        palette.setColor(group, QPalette::PlaceholderText, color(&PMTheme::textSecondary));
    }
    palette.setColor(QPalette::Highlight, color(currentTheme()->accent().withAlpha(0.35)));
    palette.setColor(QPalette::HighlightedText, textColor());
    setPalette(palette);
    QWidget::update();
}

void PMTextField::appearanceChanged() { recolour(); }

void PMTextField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) recolour();
}

// Focus leaves the palette unchanged; the repaint at the end of recolour() is what redraws the
// border in its focused colour and width.
void PMTextField::focusChanged() { recolour(); }

void PMTextField::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        paintRoundedRect(painter, rect(), cornerRadius, backgroundColor(), PMBorder{borderColor(), isFocused() ? 1.5 : 1.0});
    }
    QLineEdit::paintEvent(event);
}

} // namespace pellmark
