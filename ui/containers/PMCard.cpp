/*
 * Paints a card as an offset shadow under an outlined body and places content in its inner widget.
 * paintCardSurface is a free function, so other tiles such as the stat card draw the same surface.
 */
#include "ui/containers/PMCard.hpp"

#include "ui/style/PMPaint.hpp"

#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pellmark {

void paintCardSurface(QPainter& painter, const QWidget& widget, const QColor& fill, double radius) {
    // The body is one pixel shorter than the widget; the shadow, painted first and shifted by the
    // small shadow's offset, shows where the body does not cover it.
    const QRectF body = QRectF(widget.rect()).adjusted(0, 0, 0, -1);
    QColor shadow(0, 0, 0);
    shadow.setAlphaF(static_cast<float>(PMShadows::small.alpha));
    paintRoundedRect(painter, body.translated(PMShadows::small.offset), radius, shadow);
    QColor outline = resolvedColor(&widget, &PMTheme::separator);
    // The separator colour at 70% opacity.
    outline.setAlphaF(0.7f);
    paintRoundedRect(painter, body, radius, fill, PMBorder{outline, 1});
}

PMCard::PMCard(int padding, QWidget* parent) : PMThemed<QWidget>(parent), contentView_(new QWidget(this)) {
    setAttribute(Qt::WA_Hover);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(contentView_);
}

void PMCard::addSubview(QWidget* view) {
    // With a layout on the content widget, the view joins it; otherwise it is only reparented and
    // keeps whatever geometry it has.
    if (auto* layout = contentView_->layout()) {
        layout->addWidget(view);
    } else {
        view->setParent(contentView_);
    }
}

QColor PMCard::backgroundColor() const {
    // Uses the hover fill only when the card is both hovered and allowed to show the effect.
    return color(isHovered() && showsHoverEffect_ ? &PMTheme::cardBackgroundHover : &PMTheme::cardBackground);
}

void PMCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCardSurface(painter, *this, backgroundColor(), cornerRadius);
}

} // namespace pellmark
