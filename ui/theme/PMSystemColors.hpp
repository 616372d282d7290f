// The desktop's named colours ("system orange", "system blue", ...) for
// views that ask for one by name rather than by theme slot. They follow the
// four looks but not the theme: a system colour means the same hue in any
// application. Linux has no such palette, so the values are fixed here.
#pragma once

#include "ui/theme/PMColor.hpp"

namespace pellmark {

struct PMSystemColors {
    static PMColor orange();
    static PMColor blue();
    static PMColor red();
    // Transparent in every look.
    static PMColor clear();
};

} // namespace pellmark
