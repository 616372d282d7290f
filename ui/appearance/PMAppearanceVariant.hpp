// The four looks every theme colour has a variant for.
#pragma once

namespace pellmark {

enum class PMAppearanceVariant { light, dark, highContrastLight, highContrastDark };

inline bool isDark(PMAppearanceVariant variant) {
    return variant == PMAppearanceVariant::dark || variant == PMAppearanceVariant::highContrastDark;
}

inline PMAppearanceVariant classifyAppearance(bool dark, bool increasedContrast) {
    if (increasedContrast) return dark ? PMAppearanceVariant::highContrastDark : PMAppearanceVariant::highContrastLight;
    return dark ? PMAppearanceVariant::dark : PMAppearanceVariant::light;
}

} // namespace pellmark
