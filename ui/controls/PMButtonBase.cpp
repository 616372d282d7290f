/*
 * Gives the kit's buttons a shared state model and paints the text buttons. visualState() reduces
 * enabled, down and hovered into one state. PMTextButton's sizeHint and paintEvent use the same
 * measurements, so the painted content matches the size it asks for. Subclasses supply only
 * colours.
 */
#include "ui/controls/PMButtonBase.hpp"

#include "ui/style/PMIcons.hpp"
#include "ui/style/PMPaint.hpp"

#include <QPainter>
#include <QStyle>

namespace pellmark {
namespace {

// Space on each side of the content, in points.
constexpr int horizontalPadding = 20;
constexpr int minimumButtonHeight = 32;
constexpr int symbolSize = 12;
constexpr int symbolGap = 6;

} // namespace

PMButtonBase::PMButtonBase(QWidget* parent) : PMThemed<QAbstractButton>(parent) {
    // Makes Qt repaint on pointer enter and leave, so the hover look appears and clears.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

PMButtonVisualState PMButtonBase::visualState() const {
    if (!isEnabled()) return PMButtonVisualState::disabled;
    if (isDown()) return PMButtonVisualState::pressed;
    // Reached only when the button is enabled and not held.
    if (isHovered()) return PMButtonVisualState::hovered;
    return PMButtonVisualState::normal;
}

PMTextButton::PMTextButton(const QString& title, const QString& accessibilityIdentifier, QWidget* parent)
    : PMButtonBase(parent) {
    if (!accessibilityIdentifier.isEmpty()) setObjectName(accessibilityIdentifier);
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void PMTextButton::setTitle(const QString& title) {
    // Returns early, so there is no needless relayout.
    if (title == text()) return;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
}

QSize PMTextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int content = metrics.horizontalAdvance(text());
    if (hasSymbol(symbolName_)) content += symbolSize + symbolGap;
    // For example, a 60-point title with a symbol gives 60+12+6+40 = 118 wide. The height is the
    // font height plus 12, but never under 32.
    return {content + 2 * horizontalPadding, std::max(minimumButtonHeight, metrics.height() + 12)};
}

void PMTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto border = borderColor();
    paintRoundedRect(painter, rect(), cornerRadius, backgroundColor(),
                     border ? std::optional<PMBorder>(PMBorder{*border, 1}) : std::nullopt);

    const QColor title = titleColor();
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const bool withSymbol = hasSymbol(symbolName_);
    const int contentWidth = textWidth + (withSymbol ? symbolSize + symbolGap : 0);
    // Centres the symbol and title together as one block.
    int x = (width() - contentWidth) / 2;
    if (withSymbol) {
        const QPixmap symbol = symbolPixmap(symbolName_, symbolSize, title, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (height() - symbolSize) / 2.0), symbol);
        x += symbolSize + symbolGap;
    }
    painter.setPen(title);
    painter.setFont(font());
    // The one extra point keeps the last glyph from being clipped by rounding.
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());

    // Inset by 1 point with a radius 1 smaller, so the ring stays inside the rounded edge.
    if (showsFocusRing()) paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius - 1, focusRingColor());
}

} // namespace pellmark
