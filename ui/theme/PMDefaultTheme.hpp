// The one theme the product ships; its colours follow the light, dark and
// increased-contrast looks by themselves. Every read builds its colour anew.
#pragma once

#include "ui/theme/PMTheme.hpp"

namespace pellmark {

// Every slot returns a freshly built PMColor on each call and the class holds no state, so a
// reader that reads at the moment of use never sees a stale copy.
class PMDefaultTheme final : public PMTheme {
public:
    // Builds a four-look colour. An empty increased-contrast value reuses the light or dark value,
    // so a two-argument call gives light, dark, light, dark.
    static PMColor dynamicColor(QColor light, QColor dark, std::optional<QColor> highContrastLight = {},
                                std::optional<QColor> highContrastDark = {}) {
        return PMColor(light, dark, highContrastLight, highContrastDark);
    }

    // The 24 overrides cover every pure virtual of PMTheme, which is what lets this class be
    // instantiated.
    PMColor accent() const override;
    PMColor success() const override;
    PMColor danger() const override;
    PMColor caution() const override;
    PMColor warning() const override;
    PMColor windowBackground() const override;
    PMColor secondaryBackground() const override;
    PMColor neutralBackground() const override;
    PMColor cardBackground() const override;
    PMColor cardBackgroundHover() const override;
    PMColor controlBackground() const override;
    PMColor controlBackgroundHover() const override;
    PMColor controlBackgroundDisabled() const override;
    PMColor selectionBackground() const override;
    PMColor textPrimary() const override;
    PMColor textSecondary() const override;
    PMColor textOnAccent() const override;
    PMColor textOnWarning() const override;
    PMColor separator() const override;
    PMColor controlBorder() const override;
    PMColor controlBorderFocused() const override;
    PMColor toggleTrackOff() const override;
    PMColor toggleTrackOn() const override;
    PMColor toggleKnob() const override;
};

} // namespace pellmark
