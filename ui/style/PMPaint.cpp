/*
 * Painting helpers that save and restore the painter around each shape and turn on antialiasing.
 * Every radius is clamped to half the shorter side. Borders and focus rings are pulled inside the
 * rect, and shadows are layered from fading rings.
 */
#include "ui/style/PMPaint.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pellmark {
namespace {

double clampedRadius(const QRectF& rect, double radius) {
    // A 44 x 24 rect with radius 999 clamps to 12, which makes a pill.
    return std::min(radius, std::min(rect.width(), rect.height()) / 2);
}

} // namespace

void paintRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                      std::optional<PMBorder> border) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (border && border->width > 0) {
        // The pen is centred on the path, so the rect is inset by half the width and the radius
        // shrinks by the same amount: width 1 and radius 12 give a 0.5 inset and radius 11.5.
        const double half = border->width / 2;
        const QRectF inner = rect.adjusted(half, half, -half, -half);
        painter.setPen(QPen(border->color, border->width));
        painter.setBrush(fill);
        const double r = clampedRadius(inner, std::max(0.0, radius - half));
        painter.drawRoundedRect(inner, r, r);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const double r = clampedRadius(rect, radius);
        painter.drawRoundedRect(rect, r, r);
    }
    painter.restore();
}

void paintShadow(QPainter& painter, const QRectF& rect, double radius, const PMShadow& shadow) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Two rings per pixel of blur, at least one: blur 4 gives 8 rings.
    const int rings = std::max(1, static_cast<int>(shadow.blurRadius * 2));
    const QRectF base = rect.translated(shadow.offset);
    // The widest ring is drawn first and the smaller ones on top, so alpha builds toward the
    // shape. Each ring gets 2 * alpha / (rings + 1): alpha 0.2 over 8 rings is about 0.044 per
    // ring.
    for (int ring = rings; ring >= 1; --ring) {
        const double spread = shadow.blurRadius * ring / rings;
        QColor color(0, 0, 0);
        color.setAlphaF(static_cast<float>(shadow.alpha * 2.0 / (rings + 1)));
        painter.setBrush(color);
        const QRectF grown = base.adjusted(-spread, -spread, spread, spread);
        const double r = clampedRadius(grown, radius + spread);
        painter.drawRoundedRect(grown, r, r);
    }
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 2));
    const QRectF inner = rect.adjusted(1, 1, -1, -1);
    // A 2-pixel pen centred 1 pixel inside covers the outermost two pixels of `rect`.
    const double r = clampedRadius(inner, std::max(0.0, radius - 1));
    painter.drawRoundedRect(inner, r, r);
    painter.restore();
}

} // namespace pellmark
