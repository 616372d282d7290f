/*
 * Draws one pixmap centred, with imageRect() fitting it to the widget without enlarging it.
 */
#include "ui/controls/PMImageView.hpp"

#include <QPainter>

#include <algorithm>

namespace pellmark {

PMImageView::PMImageView(QWidget* parent) : PMThemed<QWidget>(parent) {}

void PMImageView::setPixmap(const QPixmap& pixmap) {
    pixmap_ = pixmap;
    update();
}

QRectF PMImageView::imageRect() const {
    if (pixmap_.isNull()) return {};
    const QSizeF natural = pixmap_.deviceIndependentSize();
    // A 200 x 100 picture in a 100 x 100 view gets scale 0.5 and lands as 100 x 50 at (0, 25); the
    // 1.0 cap keeps small pictures at natural size.
    const double scale = std::min({1.0, width() / natural.width(), height() / natural.height()});
    const QSizeF shown = natural * scale;
    return {QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown};
}

void PMImageView::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(imageRect(), pixmap_, QRectF(pixmap_.rect()));
}

} // namespace pellmark
