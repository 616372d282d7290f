// The kit's three shadows: black at a low alpha, cast downwards (a positive
// y offset, Qt's y axis pointing down).
#pragma once

#include <QPointF>

namespace pellmark {

struct PMShadow {
    double blurRadius;
    QPointF offset;
    double alpha;
};

struct PMShadows {
    static constexpr PMShadow small{2, QPointF(0, 1), 0.08};
    static constexpr PMShadow medium{4, QPointF(0, 2), 0.12};
    static constexpr PMShadow large{8, QPointF(0, 4), 0.16};
};

} // namespace pellmark
