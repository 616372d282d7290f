/*
 * Draws a one-pixel line in the separator colour, inset by the padding at both ends. lineRect
 * clamps the width at zero once the padding passes half the width.
 */
#include "ui/containers/PMDivider.hpp"

#include <QPainter>

namespace pellmark {

PMDivider::PMDivider(int horizontalPadding, QWidget* parent)
    : PMThemed<QWidget>(parent), horizontalPadding_(horizontalPadding) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PMDivider::setHorizontalPadding(int padding) {
    horizontalPadding_ = padding;
    // lineRect depends on the padding, so the line must be repainted.
    update();
}

void PMDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(lineRect(), color(&PMTheme::separator));
}

} // namespace pellmark
