// The kit's 24 named colours. Every colour of the kit and of the
// application is read from the current theme (PMThemeManager) at the
// moment it is used; nothing keeps a copy.
#pragma once

#include "ui/theme/PMColor.hpp"

namespace pellmark {

class PMTheme {
public:
    virtual ~PMTheme() = default;

    virtual PMColor accent() const = 0;
    virtual PMColor success() const = 0;
    virtual PMColor danger() const = 0;
    virtual PMColor caution() const = 0;
    virtual PMColor warning() const = 0;
    virtual PMColor windowBackground() const = 0;
    virtual PMColor secondaryBackground() const = 0;
    virtual PMColor neutralBackground() const = 0;
    virtual PMColor cardBackground() const = 0;
    virtual PMColor cardBackgroundHover() const = 0;
    virtual PMColor controlBackground() const = 0;
    virtual PMColor controlBackgroundHover() const = 0;
    virtual PMColor controlBackgroundDisabled() const = 0;
    virtual PMColor selectionBackground() const = 0;
    virtual PMColor textPrimary() const = 0;
    virtual PMColor textSecondary() const = 0;
    virtual PMColor textOnAccent() const = 0;
    virtual PMColor textOnWarning() const = 0;
    virtual PMColor separator() const = 0;
    virtual PMColor controlBorder() const = 0;
    virtual PMColor controlBorderFocused() const = 0;
    virtual PMColor toggleTrackOff() const = 0;
    virtual PMColor toggleTrackOn() const = 0;
    virtual PMColor toggleKnob() const = 0;
};

// Names one slot, for views that store which theme colour they paint with.
using PMThemeSlot = PMColor (PMTheme::*)() const;

} // namespace pellmark
