// Small layout conveniences: fill the parent with margins, centre in it,
// fix a size, flip visibility. The first two do nothing without a parent.
#pragma once

#include <QMargins>

#include <optional>

class QWidget;

namespace pellmark {

// The view fills its parent but for `insets` (left, top, right, bottom),
// through a layout made for it when the parent has none.
void pinToParent(QWidget* view, const QMargins& insets = {});
void centerInParent(QWidget* view);
// Each given dimension is fixed; absent ones are left free.
void constrainSize(QWidget* view, std::optional<int> width, std::optional<int> height);
void toggleVisibility(QWidget* view);

} // namespace pellmark
