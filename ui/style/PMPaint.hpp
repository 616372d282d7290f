// Painting shared by the kit's widgets: rounded fills with a hairline
// border drawn inside the bounds, soft drop shadows, and the keyboard
// focus ring.
#pragma once

#include "ui/theme/PMShadows.hpp"

#include <QColor>
#include <QRectF>

#include <optional>

class QPainter;

namespace pellmark {

struct PMBorder {
    QColor color;
    double width = 1;
};

// Radius clamped to half the shorter side, so PMCornerRadius::full makes a
// pill. The border lies inside `rect`.
void paintRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                      std::optional<PMBorder> border = std::nullopt);

// A shadow under a rounded shape, built from a few widening, fading rings;
// `rect` is the shape, the shadow spreads into the margin around it.
void paintShadow(QPainter& painter, const QRectF& rect, double radius, const PMShadow& shadow);

// Two pixels of the focus colour just inside `rect`.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

} // namespace pellmark
