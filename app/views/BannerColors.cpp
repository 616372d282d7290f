/*
 * Maps each named banner colour to the system colour of that name.
 */
#include "app/views/BannerColors.hpp"

#include "ui/theme/PMSystemColors.hpp"

namespace pellmark {

PMColor bannerColor(BannerColor color) {
    switch (color) {
    case BannerColor::systemOrange: return PMSystemColors::orange();
    case BannerColor::systemBlue: return PMSystemColors::blue();
    case BannerColor::systemRed: return PMSystemColors::red();
    // clear, and any unnamed value, falls through to the clear colour.
    case BannerColor::clear: break;
    }
    return PMSystemColors::clear();
}

} // namespace pellmark
