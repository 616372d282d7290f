// WCAG contrast between two colours, and a fill nudged until text on it
// reaches a ratio. Used where a theme colour carries text (filled buttons,
// badges): the slot's own value stays the theme's, the kit only deepens it
// behind text that would otherwise be hard to read.
#pragma once

#include <QColor>

namespace pellmark {

double relativeLuminance(const QColor& color);
double contrastRatio(const QColor& first, const QColor& second);

// WCAG AA for body text.
inline constexpr double readableTextContrast = 4.5;

// `fill` moved toward black (for light text) or white (for dark text) in
// small steps until `text` on it reaches `ratio`; unchanged when it
// already does. Alpha is kept.
QColor readableFill(const QColor& fill, const QColor& text, double ratio = readableTextContrast);

} // namespace pellmark
