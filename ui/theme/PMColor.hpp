// A theme colour: one sRGB value for each of the four looks, picked when
// the colour is used (the kit's counterpart of a dynamic colour). Plain
// colours hold the same value four times.
#pragma once

#include "ui/appearance/PMAppearanceVariant.hpp"

#include <QColor>

#include <array>
#include <optional>

namespace pellmark {

class PMColor {
public:
    PMColor() = default;
    PMColor(QColor all) : variants_{all, all, all, all} {} // NOLINT: a plain colour is a theme colour
    // A missing high-contrast value uses the normal one of the same brightness.
    PMColor(QColor light, QColor dark, std::optional<QColor> highContrastLight, std::optional<QColor> highContrastDark)
        : variants_{light, dark, highContrastLight.value_or(light), highContrastDark.value_or(dark)} {}

    QColor resolved(PMAppearanceVariant variant) const { return variants_[static_cast<std::size_t>(variant)]; }

    PMColor withAlpha(double alpha) const;
    // Each variant moved `fraction` of the way toward `target`, alpha kept.
    PMColor blended(double fraction, const QColor& target) const;

    friend bool operator==(const PMColor&, const PMColor&) = default;

private:
    std::array<QColor, 4> variants_{};
};

} // namespace pellmark
