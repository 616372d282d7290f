#include "ui/theme/PMSystemColors.hpp"

namespace pellmark {

// Light, dark, increased-contrast light, increased-contrast dark: the dark
// looks lift the hue, the increased-contrast looks push it away from the
// background.
PMColor PMSystemColors::orange() {
    return PMColor(QColor(255, 149, 0), QColor(255, 159, 10), QColor(201, 52, 0), QColor(255, 179, 64));
}

PMColor PMSystemColors::blue() {
    return PMColor(QColor(0, 122, 255), QColor(10, 132, 255), QColor(0, 64, 221), QColor(64, 156, 255));
}

PMColor PMSystemColors::red() {
    return PMColor(QColor(255, 59, 48), QColor(255, 69, 58), QColor(215, 0, 21), QColor(255, 105, 97));
}

PMColor PMSystemColors::clear() { return PMColor(QColor(0, 0, 0, 0)); }

} // namespace pellmark
