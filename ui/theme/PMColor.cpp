/*
 * Derives new theme colours from an existing one, changing all four look variants the same way and
 * leaving the original untouched.
 */
#include "ui/theme/PMColor.hpp"

namespace pellmark {

PMColor PMColor::withAlpha(double alpha) const {
    PMColor result = *this;
    for (auto& variant : result.variants_) variant.setAlphaF(static_cast<float>(alpha));
    return result;
}

PMColor PMColor::blended(double fraction, const QColor& target) const {
    PMColor result = *this;
    for (auto& variant : result.variants_) {
        // Linear interpolation per channel: with fraction 0.25, red 0.2 moving toward 1.0 gives
        // 0.2 + 0.8 × 0.25 = 0.4.
        const auto mix = [fraction](float from, float to) { return static_cast<float>(from + (to - from) * fraction); };
        variant = QColor::fromRgbF(mix(variant.redF(), target.redF()), mix(variant.greenF(), target.greenF()),
                                   mix(variant.blueF(), target.blueF()), variant.alphaF());
    }
    return result;
}

} // namespace pellmark
