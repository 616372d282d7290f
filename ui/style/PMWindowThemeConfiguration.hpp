// How a window of the application is dressed: its background slot, and
// whether the design wants its title bar transparent and its title hidden.
// On Linux the window manager draws the title bar, so the two flags are
// recorded on the window (properties "pmTransparentTitleBar" and
// "pmHideTitle") for a decoration-aware shell and change nothing else; the
// background follows the look by itself.
#pragma once

#include "ui/theme/PMTheme.hpp"

class QWidget;

namespace pellmark {

struct PMWindowThemeConfiguration {
    bool transparentTitleBar = true;
    bool hideTitle = false;
    PMThemeSlot background = &PMTheme::secondaryBackground;

    static PMWindowThemeConfiguration standard() { return {true, false, &PMTheme::secondaryBackground}; }
    static PMWindowThemeConfiguration dashboard() { return {true, true, &PMTheme::secondaryBackground}; }
    static PMWindowThemeConfiguration minimal() { return {true, true, &PMTheme::windowBackground}; }

    // A false flag sets nothing: the window keeps what it had.
    void apply(QWidget* window) const;
};

} // namespace pellmark
