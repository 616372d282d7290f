// The kit's symbols: small SVGs drawn for the project (ui/icons/), named
// like the symbols the design uses ("gearshape", "magnifyingglass", ...),
// rendered at a size and tinted in one colour.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace pellmark {

bool hasSymbol(const QString& name);
// Null when the symbol is unknown. `devicePixelRatio` keeps it sharp on
// scaled screens.
QPixmap symbolPixmap(const QString& name, int size, const QColor& tint, qreal devicePixelRatio = 1.0);
// Any picture tinted in one colour (its alpha kept).
QPixmap tinted(const QPixmap& source, const QColor& tint);

} // namespace pellmark
