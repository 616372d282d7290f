/*
 * Draws a capsule search field around a borderless line edit. The magnifier and, when shown, a
 * clear symbol are painted first, and text margins keep the editor's text between them. User edits
 * and user clearing reach onSearch; text set from code does not, because only textEdited is
 * forwarded.
 */
#include "ui/controls/PMSearchField.hpp"

#include "ui/style/PMIcons.hpp"
#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QKeyEvent>
#include <QPainter>

namespace pellmark {

PMSearchField::PMSearchField(const QString& placeholder, const QString& accessibilityIdentifier, QWidget* parent)
    : PMThemed<QLineEdit>(parent) {
    // An empty identifier leaves the object name as it is.
    if (!accessibilityIdentifier.isEmpty()) setObjectName(accessibilityIdentifier);
    setFrame(false);
    setFont(PMTypography::body());
    setPlaceholderText(placeholder);
    setAccessibleName(QStringLiteral("Search: ") + placeholder);
    setMouseTracking(true);
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onSearch) onSearch(text);
    });
    // Every text change, including one from code, recomputes the margins, since the right margin
    // depends on showsCancelButton().
    QObject::connect(this, &QLineEdit::textChanged, this, [this] { layoutText(); });
    layoutText();
    recolour();
}

QRect PMSearchField::searchButtonRect() const { return {iconInset, (height() - iconSide) / 2, iconSide, iconSide}; }

QRect PMSearchField::cancelButtonRect() const {
    return {width() - iconInset - iconSide, (height() - iconSide) / 2, iconSide, iconSide};
}

// The text starts 4 points after the magnifier and ends 4 points before
// the clear button, while drawn and while edited alike (one editor).
void PMSearchField::layoutText() {
    const int left = iconInset + iconSide + iconTextGap - 2;
    // Without the clear button, the text may run up to the inset at the right edge.
    const int right = showsCancelButton() ? iconInset + iconSide + iconTextGap - 2 : iconInset;
    setTextMargins(left, 0, right, 0);
    update();
}

QSize PMSearchField::sizeHint() const { return QLineEdit::sizeHint().expandedTo(QSize(200, 28)); }
QSize PMSearchField::minimumSizeHint() const { return QLineEdit::minimumSizeHint().expandedTo(QSize(200, 28)); }

void PMSearchField::recolour() {
    QPalette palette = this->palette();
    // The base colour is transparent so the editor does not cover the capsule that paintEvent()
    // draws beneath it.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, color(&PMTheme::textPrimary));
    palette.setColor(QPalette::PlaceholderText, color(&PMTheme::textSecondary));
    palette.setColor(QPalette::Highlight, color(currentTheme()->accent().withAlpha(0.35)));
    palette.setColor(QPalette::HighlightedText, color(&PMTheme::textPrimary));
    setPalette(palette);
    update();
}

void PMSearchField::appearanceChanged() { recolour(); }

void PMSearchField::clearByUser() {
    // clear() is a change from code and emits no textEdited, so onSearch is called here with an
    // empty string.
    clear();
    if (onSearch) onSearch(QString());
}

void PMSearchField::keyPressEvent(QKeyEvent* event) {
    // Escape with empty text falls through to the base class, so the key can still propagate to
    // the window.
    if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
        clearByUser();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PMSearchField::mouseMoveEvent(QMouseEvent* event) {
    // The hit area is the clear symbol grown by 3 on each side, the same area mousePressEvent()
    // uses.
    const bool overCancel = showsCancelButton() && cancelButtonRect().adjusted(-3, -3, 3, 3).contains(event->pos());
    setCursor(overCancel ? Qt::ArrowCursor : Qt::IBeamCursor);
    QLineEdit::mouseMoveEvent(event);
}

void PMSearchField::mousePressEvent(QMouseEvent* event) {
    // A press on the clear symbol is consumed, so it neither moves the cursor nor starts a
    // selection.
    if (showsCancelButton() && cancelButtonRect().adjusted(-3, -3, 3, 3).contains(event->pos())) {
        clearByUser();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void PMSearchField::paintEvent(QPaintEvent* event) {
    {
        // This painter ends with its block, before QLineEdit::paintEvent() opens another painter
        // on the same widget to draw the text over the capsule.
        QPainter painter(this);
        const auto theme = currentTheme();
        const bool focused = hasFocus();
        // Focus thickens the border to 1.5 and switches it to the focused colour.
        paintRoundedRect(painter, rect(), height() / 2.0, color(theme->controlBackground()),
                         PMBorder{color(focused ? theme->controlBorderFocused() : theme->controlBorder()), focused ? 1.5 : 1.0});
        const QColor icon = color(theme->textSecondary());
        painter.drawPixmap(searchButtonRect().topLeft(),
                           symbolPixmap(QStringLiteral("magnifyingglass"), iconSide, icon, devicePixelRatioF()));
        if (showsCancelButton()) {
            painter.drawPixmap(cancelButtonRect().topLeft(),
                               symbolPixmap(QStringLiteral("xmark.circle"), iconSide, icon, devicePixelRatioF()));
        }
    }
    QLineEdit::paintEvent(event);
}

} // namespace pellmark
