// Roles for assistive technologies on the kit's plain containers, which
// Qt would otherwise report as a bare client area.
#pragma once

#include <QAccessible>

class QWidget;

namespace pellmark {

// Call before the widget is first asked about (Qt keeps the answer). For
// containers only: the widget is described as a plain widget in `role`.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace pellmark
